-- The current layout, with rows filed in a category that no longer exists (9), a row that is in
-- no list at all, and rows whose search text was never written.
CREATE TABLE items (
    id            INTEGER PRIMARY KEY AUTOINCREMENT,
    type          TEXT NOT NULL,
    hash          TEXT NOT NULL,
    created_at    REAL NOT NULL,
    app_bundle_id TEXT,
    app_name      TEXT,
    title         TEXT,
    category_id   INTEGER,
    sort_order    INTEGER NOT NULL DEFAULT 0,
    pinned        INTEGER NOT NULL DEFAULT 0,
    pin_order     INTEGER NOT NULL DEFAULT 0,
    in_history    INTEGER NOT NULL DEFAULT 1,
    preview       TEXT NOT NULL,
    content       TEXT NOT NULL,
    media_meta    TEXT,
    search_blob   TEXT
);
CREATE TABLE categories (
    id         INTEGER PRIMARY KEY AUTOINCREMENT,
    name       TEXT NOT NULL,
    color      TEXT NOT NULL,
    sort_order INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX idx_items_hash ON items(hash);
CREATE INDEX idx_items_history ON items(in_history, created_at DESC);
CREATE INDEX idx_items_category ON items(category_id);
CREATE INDEX idx_items_pinned ON items(pinned);
CREATE VIRTUAL TABLE items_fts USING fts5(search_blob, content='items', content_rowid='id', tokenize='trigram');
CREATE TRIGGER items_fts_ai AFTER INSERT ON items BEGIN
    INSERT INTO items_fts(rowid, search_blob) VALUES (new.id, new.search_blob);
END;
CREATE TRIGGER items_fts_ad AFTER DELETE ON items BEGIN
    INSERT INTO items_fts(items_fts, rowid, search_blob) VALUES ('delete', old.id, old.search_blob);
END;
CREATE TRIGGER items_fts_au AFTER UPDATE OF search_blob ON items BEGIN
    INSERT INTO items_fts(items_fts, rowid, search_blob) VALUES ('delete', old.id, old.search_blob);
    INSERT INTO items_fts(rowid, search_blob) VALUES (new.id, new.search_blob);
END;
INSERT INTO categories (id, name, color, sort_order) VALUES (1, 'Kept', '#B0DF8C', 0);
INSERT INTO items (id, type, hash, created_at, category_id, pinned, in_history, preview, content, search_blob) VALUES
    (1, 'text', 'h1', 10.0, 9, 0, 0, 'nowhere else', 'nowhere else', 'nowhere else' || char(10) || char(10) || char(10) || 'nowhere else'),
    (2, 'text', 'h2', 20.0, 9, 1, 0, 'pinned orphan', 'pinned orphan', 'x'),
    (3, 'text', 'h3', 30.0, 9, 0, 1, 'history orphan', 'history orphan', 'x'),
    (4, 'text', 'h4', 40.0, 1, 0, 0, 'filed', 'filed', 'x'),
    (5, 'text', 'h5', 50.0, NULL, 0, 0, 'lost', 'lost', 'x'),
    (6, 'text', 'h6', 60.0, NULL, 0, 1, 'Unindexed Words', 'Unindexed Words', NULL),
    (7, 'note', 'h7', 70.0, NULL, 0, 1, 'unknown type', 'unknown type', NULL);
