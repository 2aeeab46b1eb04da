-- Boards are categories and items can be pinned, but there is no pin order yet, nor media data
-- or search text. Pinned rows 2 and 3 share a creation time.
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
    title TEXT,
    category_id INTEGER,
    sort_order INTEGER NOT NULL DEFAULT 0,
    pinned INTEGER NOT NULL DEFAULT 0,
    in_history INTEGER NOT NULL DEFAULT 1,
    preview TEXT NOT NULL,
    content TEXT NOT NULL
);
INSERT INTO categories (id, name, color, sort_order) VALUES (1, 'Snippets', '#68E7CD', 0);
INSERT INTO items (id, type, hash, created_at, title, category_id, sort_order, pinned, in_history, preview, content) VALUES
    (1, 'text', 'h1', 100.0, NULL, NULL, 0, 1, 1, 'one', 'one'),
    (2, 'text', 'h2', 300.0, 'Second', NULL, 0, 1, 1, 'two', 'two'),
    (3, 'text', 'h3', 300.0, NULL, 1, 4, 1, 0, 'three', 'three'),
    (4, 'text', 'h4', 200.0, NULL, NULL, 0, 1, 1, 'four', 'four'),
    (5, 'text', 'h5', 400.0, NULL, NULL, 0, 0, 1, 'five', 'five'),
    (6, 'text', 'h6', 50.0, NULL, 1, 2, 1, 1, 'six', 'six');
