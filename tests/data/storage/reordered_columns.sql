-- All sixteen columns, but in the order a long line of ALTER TABLE ... ADD COLUMN left them, with
-- the full-text index of that time. Row 4 has a type no version knows and keeps a NULL search
-- text. Rows up to id 50 existed once.
CREATE TABLE categories (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    color TEXT NOT NULL,
    sort_order INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE items (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    type TEXT NOT NULL,
    content TEXT NOT NULL,
    preview TEXT NOT NULL,
    hash TEXT NOT NULL,
    created_at REAL NOT NULL,
    app_bundle_id TEXT,
    app_name TEXT,
    category_id INTEGER,
    title TEXT,
    sort_order INTEGER NOT NULL DEFAULT 0,
    pinned INTEGER NOT NULL DEFAULT 0,
    in_history INTEGER NOT NULL DEFAULT 1,
    search_blob TEXT,
    pin_order INTEGER NOT NULL DEFAULT 0,
    media_meta TEXT
);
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
INSERT INTO categories (id, name, color, sort_order) VALUES (3, 'Music', '#ADA0F5', 2);
INSERT INTO items (id, type, content, preview, hash, created_at, app_bundle_id, app_name, category_id, title, sort_order, pinned, in_history, search_blob, pin_order, media_meta) VALUES
    (2, 'text', 'alpha beta gamma', 'alpha beta gamma', 'h2', 1700000000.125, 'org.kde.kate', 'Kate', 3, 'Greek', 7, 1, 0, 'alpha beta gamma' || char(10) || 'greek' || char(10) || 'kate' || char(10) || 'alpha beta gamma', 2, '{"storeURL":"https://music.example/1"}'),
    (4, 'bogus', 'zzz', 'zzz', 'h4', 1700000001.5, NULL, NULL, NULL, NULL, 0, 0, 1, NULL, 0, NULL),
    (9, 'url', 'https://example.net/Q', 'https://example.net/Q', 'h9', 1700000002.0, NULL, 'Browser', NULL, NULL, 0, 0, 1, NULL, 0, NULL),
    (12, 'rtf', '/data/files/A.rtf', 'Formatted words', 'h12', 1700000003.0, NULL, NULL, NULL, 'Doc', -5, 0, 1, NULL, 0, NULL);
UPDATE sqlite_sequence SET seq = 50 WHERE name = 'items';
