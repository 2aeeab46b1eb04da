-- The oldest layout: boards were still called pinboards (items.pinboard_id), and items had no
-- title, order, pin, history flag, media data or search text. Ids 8 and 9 were deleted, so the
-- AUTOINCREMENT high-water mark (9) is above the largest id left (7).
CREATE TABLE pinboards (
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
    pinboard_id INTEGER
);
INSERT INTO pinboards (id, name, color, sort_order) VALUES
    (1, 'Work', '#4A90D9', 0),
    (2, '工作', '#F08E8E', 1);
INSERT INTO items (id, type, content, preview, hash, created_at, app_bundle_id, app_name, pinboard_id) VALUES
    (1, 'text', 'Hello World', 'Hello World', 'h1', 100.5, 'org.kde.kate', 'Kate', NULL),
    (2, 'url', 'https://example.org/path', 'https://example.org/path', 'h2', 200.25, NULL, NULL, 1),
    (5, 'text', '剪貼簿歷史', '剪貼簿歷史', 'h5', 300.0, NULL, NULL, 2),
    (7, 'image', '/nowhere/files/X.png', 'Image 10×20', 'h7', 400.0, 'com.example', 'Example', NULL);
UPDATE sqlite_sequence SET seq = 9 WHERE name = 'items';
