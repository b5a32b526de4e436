-- Made by export-store.test.ts (UPDATE_GOLDEN=1): the store the export tests read.
CREATE TABLE schema_version (version INTEGER NOT NULL);
CREATE TABLE conversations (
      id INTEGER PRIMARY KEY AUTOINCREMENT,
      title TEXT NOT NULL DEFAULT '',
      created_at INTEGER NOT NULL,
      updated_at INTEGER NOT NULL);
CREATE TABLE messages (
      id INTEGER PRIMARY KEY AUTOINCREMENT,
      conversation_id INTEGER NOT NULL REFERENCES conversations(id) ON DELETE CASCADE,
      role TEXT NOT NULL,
      content TEXT NOT NULL,
      provider TEXT,
      model TEXT,
      created_at INTEGER NOT NULL);
CREATE INDEX idx_messages_conv ON messages(conversation_id, id);
CREATE TABLE tasks (
      id INTEGER PRIMARY KEY AUTOINCREMENT,
      title TEXT NOT NULL,
      done INTEGER NOT NULL DEFAULT 0,
      due_at INTEGER,
      created_at INTEGER NOT NULL, priority TEXT, project_id INTEGER);
CREATE TABLE reminders (
      id INTEGER PRIMARY KEY AUTOINCREMENT,
      text TEXT NOT NULL,
      due_at INTEGER NOT NULL,
      fired INTEGER NOT NULL DEFAULT 0,
      created_at INTEGER NOT NULL, status TEXT NOT NULL DEFAULT 'pending', recurrence TEXT, trigger_app TEXT, last_fired_at INTEGER, project_id INTEGER);
CREATE TABLE action_log (
      id INTEGER PRIMARY KEY AUTOINCREMENT,
      tool TEXT NOT NULL,
      args TEXT NOT NULL,
      status TEXT NOT NULL,
      detail TEXT NOT NULL DEFAULT '',
      created_at INTEGER NOT NULL);
CREATE TABLE memory_items (
      id INTEGER PRIMARY KEY AUTOINCREMENT,
      category TEXT NOT NULL,
      title TEXT NOT NULL DEFAULT '',
      content TEXT NOT NULL,
      source_type TEXT NOT NULL,
      source_reference TEXT,
      project_id INTEGER,
      created_at INTEGER NOT NULL,
      updated_at INTEGER NOT NULL,
      last_accessed_at INTEGER,
      expires_at INTEGER,
      user_confirmed INTEGER NOT NULL DEFAULT 1,
      sensitivity TEXT NOT NULL DEFAULT 'normal',
      access_count INTEGER NOT NULL DEFAULT 0);
CREATE INDEX idx_memory_cat ON memory_items(category, updated_at);
CREATE TABLE projects (
      id INTEGER PRIMARY KEY AUTOINCREMENT,
      name TEXT NOT NULL UNIQUE COLLATE NOCASE,
      goals TEXT NOT NULL DEFAULT '',
      technologies TEXT NOT NULL DEFAULT '',
      status TEXT NOT NULL DEFAULT '',
      next_steps TEXT NOT NULL DEFAULT '',
      blockers TEXT NOT NULL DEFAULT '',
      created_at INTEGER NOT NULL,
      updated_at INTEGER NOT NULL);
CREATE TABLE memory_links (
      memory_id INTEGER NOT NULL REFERENCES memory_items(id) ON DELETE CASCADE,
      linked_type TEXT NOT NULL,
      linked_id INTEGER NOT NULL,
      PRIMARY KEY (memory_id, linked_type, linked_id));
CREATE TABLE conversation_summaries (
      conversation_id INTEGER PRIMARY KEY REFERENCES conversations(id) ON DELETE CASCADE,
      summary TEXT NOT NULL,
      decisions TEXT NOT NULL DEFAULT '[]',
      open_questions TEXT NOT NULL DEFAULT '[]',
      follow_ups TEXT NOT NULL DEFAULT '[]',
      message_count INTEGER NOT NULL,
      updated_at INTEGER NOT NULL);
CREATE TABLE context_snapshots (
      id INTEGER PRIMARY KEY AUTOINCREMENT,
      source TEXT NOT NULL,
      app TEXT NOT NULL DEFAULT '',
      category TEXT NOT NULL DEFAULT '',
      title TEXT NOT NULL DEFAULT '',
      summary TEXT NOT NULL DEFAULT '',
      created_at INTEGER NOT NULL,
      expires_at INTEGER NOT NULL);
CREATE TABLE user_permissions (
      permission TEXT PRIMARY KEY,
      granted INTEGER NOT NULL,
      changed_at INTEGER NOT NULL);
CREATE TABLE search_history (
      id INTEGER PRIMARY KEY AUTOINCREMENT,
      query TEXT NOT NULL,
      provider TEXT NOT NULL,
      result_count INTEGER NOT NULL,
      created_at INTEGER NOT NULL);
CREATE INDEX idx_conversations_updated ON conversations(updated_at, id);
CREATE INDEX idx_memory_recent ON memory_items(updated_at, id);
INSERT INTO schema_version VALUES (4);
INSERT INTO conversations VALUES (1, 'Garden plans', 1748446200567, 1748482200567);
INSERT INTO conversations VALUES (2, '', 1748518200567, 1748734200567);
INSERT INTO conversations VALUES (3, 'Quotes "double" and ''single'' and \ back', 1748554200567, 1748734200567);
INSERT INTO conversations VALUES (4, 'Nothing said yet', 1748752200567, 1748752200567);
INSERT INTO conversations VALUES (5, 'Ünïcödé 🌻 and a line
break and a tab	here', 1748590200567, 1748626200567);
INSERT INTO conversations VALUES (6, 'Odd numbers', 1.5, 1.0e+21);
INSERT INTO messages VALUES (1, 1, 'user', 'When should I water the tomatoes?', NULL, NULL, 1748446200567);
INSERT INTO messages VALUES (2, 1, 'assistant', 'At dawn, before the heat.', 'ollama', 'llama3.2:3b', 1748449800567);
INSERT INTO messages VALUES (3, 2, 'user', 'Control  and  and   ', NULL, NULL, 1748518200567);
INSERT INTO messages VALUES (4, 3, 'assistant', '<script>alert("x")</script> & é', 'openai', 'gpt-4o-mini', 1748554200567);
INSERT INTO messages VALUES (5, 1, 'user', 'Thanks!', NULL, '', 1748482200567);
INSERT INTO messages VALUES (6, 3, 'user', '', NULL, NULL, 1748557800567);
INSERT INTO messages VALUES (7, 5, 'system', 'Long: 000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000', NULL, NULL, 1748590200567);
INSERT INTO messages VALUES (8, 6, 'user', 'odd', NULL, NULL, 9007199254740993);
INSERT INTO tasks VALUES (1, 'Buy a hose', 0, 1748856600567, 1748734200567, 'high', 2);
INSERT INTO tasks VALUES (2, 'Read the manual', 0, NULL, 1748737800567, NULL, NULL);
INSERT INTO tasks VALUES (3, 'File taxes', 1, 1748683800567, 1748410200567, 'low', NULL);
INSERT INTO tasks VALUES (4, 'Call Ann', 0, 1748777400567, 1748741400567, NULL, 1);
INSERT INTO tasks VALUES (5, 'Someday', 0, 'soon', 1748745000567, '', NULL);
INSERT INTO tasks VALUES (6, 'Done, undated', 1, NULL, 1748748600567, NULL, NULL);
INSERT INTO reminders VALUES (1, 'Check the seedlings', 1748856600567, 0, 1748734200567, 'pending', 'daily', NULL, NULL, 2);
INSERT INTO reminders VALUES (2, 'Stand up', 1748766600567, 1, 1748698200567, 'fired', NULL, NULL, 1748766600567, NULL);
INSERT INTO reminders VALUES (3, 'Water again', 1748777400567, 0, 1748734200567, 'snoozed', NULL, NULL, NULL, NULL);
INSERT INTO reminders VALUES (4, 'Stretch', 1748662200567, 1, 1748626200567, 'done', 'weekly', NULL, 1748662200567, NULL);
INSERT INTO reminders VALUES (5, 'Old one', 1748590200567, 1, 1748554200567, 'dismissed', NULL, NULL, NULL, NULL);
INSERT INTO reminders VALUES (6, 'From before statuses', 1748518200567, 1, 1748482200567, '', NULL, NULL, NULL, NULL);
INSERT INTO reminders VALUES (7, 'Never fired, no status', 1749022200567, 0, 1748482200567, '', NULL, NULL, NULL, NULL);
INSERT INTO reminders VALUES (8, 'Log the hours', 1748752200567, 0, 1748748600567, 'pending', NULL, 'code', NULL, 1);
INSERT INTO reminders VALUES (9, 'Mind the posture', 1748748600567, 0, 1748748600567, 'pending', NULL, 'firefox', NULL, NULL);
INSERT INTO action_log VALUES (1, 'remember', '{"text":"Has a vegetable garden"}', 'executed', '', 1748446200567);
INSERT INTO action_log VALUES (2, 'open_url', '{"url":"https://example.org/?q=a&b=c"}', 'denied', 'The user said no.', 1748482200567);
INSERT INTO action_log VALUES (3, 'add_task', '{}', 'executed', 'Line one
line two', 1748518200567);
INSERT INTO memory_items VALUES (1, 'preference', '', 'Prefers short answers', 'user_explicit', NULL, NULL, 1748410200567, 1748410200567, NULL, NULL, 1, 'normal', 0);
INSERT INTO memory_items VALUES (2, 'personal', 'Sister', 'Sister lives in Lyon 🌻', 'mavo_suggested', 'conversation:1', NULL, 1748446200567, 1748698200567, 1748766600567, NULL, 0, 'sensitive', 7);
INSERT INTO memory_items VALUES (3, 'task', 'Parking', 'Parked on level 2', 'mavo_learned', NULL, NULL, 1748662200567, 1748662200567, NULL, 1748770200566, 1, 'normal', 0);
INSERT INTO memory_items VALUES (4, 'task', 'Parcel', 'Parcel arrives Friday', 'mavo_learned', NULL, NULL, 1748662200567, 1748662200567, NULL, 1748943000567, 1, '', 0);
INSERT INTO memory_items VALUES (5, 'project', 'Stack', 'Uses Rust and "SQLite"', 'user_explicit', 'project:1', 1, 1748680200567, 1748698200567, NULL, NULL, 1, 'normal', 2.5);
INSERT INTO memory_items VALUES (6, 'conversation', '', 'Expires right now', 'mavo_learned', NULL, NULL, 1748763000567, 1748763000567, NULL, 1748770200567, 1, 'normal', 0);
INSERT INTO projects VALUES (1, 'Orion', 'Ship 1.0', 'Rust, SQLite', 'active', 'Write the docs', '', 1748050200567, 1748698200567);
INSERT INTO projects VALUES (2, 'Garden', 'Grow tomatoes', '', '', '', 'Slugs', 1747690200567, 1748698200567);
INSERT INTO projects VALUES (3, 'Ünïcödé', '', '', 'paused', '', '', 1747330200567, 1747330200567);
INSERT INTO memory_links VALUES (2, 'task', 1);
INSERT INTO conversation_summaries VALUES (1, 'Watering advice', '["water at dawn"]', '[]', '["buy a hose", "ask \"Ann\""]', 3, 1748485800567);
INSERT INTO conversation_summaries VALUES (3, 'Odd lists', '[1, 1.0, 0.1, -0, 1e21, true, null, {"a": 1}, [1, [2, 3]], "\u00e9"]', 'oops', '{"a": 1}', 2, 1748737800567);
INSERT INTO conversation_summaries VALUES (5, '', '[]', '["why?"]', '[]', 1, 1748626200567);
INSERT INTO context_snapshots VALUES (1, 'screen', 'code', 'work', 'main.rs', 'Editing', 1748766600567, 1748773800567);
INSERT INTO user_permissions VALUES ('screen_capture', 0, 1748734200567);
INSERT INTO user_permissions VALUES ('desktop_awareness', 1, 1748698200567);
INSERT INTO user_permissions VALUES ('Ünïcödé', 1, 1748662200567);
INSERT INTO search_history VALUES (1, 'tomatoes', 'brave', 3, 1748766600567);
