-- A database as the first version of the program left it (schema version 1).
CREATE TABLE schema_version (version INTEGER NOT NULL);
INSERT INTO schema_version (version) VALUES (1);
CREATE TABLE conversations (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT NULL DEFAULT '', created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL);
CREATE TABLE messages (id INTEGER PRIMARY KEY AUTOINCREMENT, conversation_id INTEGER NOT NULL REFERENCES conversations(id) ON DELETE CASCADE, role TEXT NOT NULL, content TEXT NOT NULL, provider TEXT, model TEXT, created_at INTEGER NOT NULL);
CREATE INDEX idx_messages_conv ON messages(conversation_id, id);
CREATE TABLE memories (id INTEGER PRIMARY KEY AUTOINCREMENT, kind TEXT NOT NULL, content TEXT NOT NULL, source TEXT NOT NULL, conversation_id INTEGER, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL);
CREATE TABLE tasks (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT NULL, done INTEGER NOT NULL DEFAULT 0, due_at INTEGER, created_at INTEGER NOT NULL);
CREATE TABLE reminders (id INTEGER PRIMARY KEY AUTOINCREMENT, text TEXT NOT NULL, due_at INTEGER NOT NULL, fired INTEGER NOT NULL DEFAULT 0, created_at INTEGER NOT NULL);
CREATE TABLE action_log (id INTEGER PRIMARY KEY AUTOINCREMENT, tool TEXT NOT NULL, args TEXT NOT NULL, status TEXT NOT NULL, detail TEXT NOT NULL DEFAULT '', created_at INTEGER NOT NULL);

INSERT INTO conversations VALUES (7, 'Garden plans', 1704067200000, 1704070800000);
INSERT INTO conversations VALUES (9, '', 1704153600000, 1704153600000);
INSERT INTO messages VALUES (1, 7, 'user', 'When should I water the tomatoes?', NULL, NULL, 1704067200000);
INSERT INTO messages VALUES (2, 7, 'assistant', 'Early in the morning, before the sun is strong.', 'ollama', 'llama3.2', 1704070800000);
INSERT INTO memories VALUES (3, 'preference', 'Prefers short answers', 'user', NULL, 1704067200000, 1704067200000);
INSERT INTO memories VALUES (5, 'fact', 'Has a vegetable garden', 'mavo', 7, 1704068000000, 1704069000000);
INSERT INTO memories VALUES (8, 'note', 'Sister lives in Lyon 🌻', 'chat', 9, 1704070000000, 1704070000000);
INSERT INTO tasks VALUES (1, 'Buy compost', 0, 1704240000000, 1704067200000);
INSERT INTO tasks VALUES (2, 'Fix the fence', 1, NULL, 1704067300000);
INSERT INTO reminders VALUES (1, 'Water the tomatoes', 1704096000000, 1, 1704067200000);
INSERT INTO reminders VALUES (2, 'Harvest basil', 1893456000000, 0, 1704067200000);
INSERT INTO action_log VALUES (1, 'add_task', '{"title":"Buy compost"}', 'executed', '', 1704067200000);
