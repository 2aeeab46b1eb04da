-- A layout no version of Mopsel made: one column too many, in the middle. The table must be left
-- as it is.
CREATE TABLE categories (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    color TEXT NOT NULL,
    sort_order INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE items (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    type TEXT NOT NULL,
    hash TEXT NOT NULL,
    created_at REAL NOT NULL,
    app_bundle_id TEXT,
    app_name TEXT,
    note TEXT,
    title TEXT,
    category_id INTEGER,
    sort_order INTEGER NOT NULL DEFAULT 0,
    pinned INTEGER NOT NULL DEFAULT 0,
    pin_order INTEGER NOT NULL DEFAULT 0,
    in_history INTEGER NOT NULL DEFAULT 1,
    preview TEXT NOT NULL,
    content TEXT NOT NULL,
    media_meta TEXT,
    search_blob TEXT
);
INSERT INTO items (id, type, hash, created_at, note, preview, content) VALUES (1, 'text', 'h1', 10.0, 'extra', 'kept as is', 'kept as is');
