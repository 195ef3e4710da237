-- The starter database of a fresh installation: the tables that no release step creates, and their first rows.
-- Run once, in one transaction, when "HistoryDatabase.sql" does not exist yet.

CREATE TABLE IF NOT EXISTS "bookmark" (
  "id" INTEGER PRIMARY KEY NOT NULL,
  "name" VARCHAR,
  "url" VARCHAR,
  "parent" INTEGER NOT NULL DEFAULT 0,
  "type" INTEGER NOT NULL DEFAULT 1,
  "position" INTEGER NOT NULL DEFAULT 9999
);
CREATE INDEX IF NOT EXISTS "bookmarkParentIndex" ON "bookmark" ("parent", "position", "id");
-- Ids 0 and 1 are reserved and never listed; row 1 holds id 1 so that the first real bookmark gets id 2.
-- Its parent -1 keeps it outside every folder.
INSERT OR IGNORE INTO "bookmark" ("id", "name", "url", "parent", "type", "position") VALUES (1, '', NULL, -1, 0, 0);

CREATE TABLE IF NOT EXISTS "savedPage" (
  "id" INTEGER PRIMARY KEY NOT NULL,
  "name" VARCHAR,
  "path" VARCHAR,
  "parent" INTEGER NOT NULL DEFAULT 0,
  "position" INTEGER NOT NULL DEFAULT 9999,
  "type" INTEGER NOT NULL DEFAULT 0,
  "img_count" INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS "savedPageParentIndex" ON "savedPage" ("parent", "position", "id");

-- "certificate": the SHA-256 fingerprint (hex) of the certificate the user accepted for the site.
CREATE TABLE IF NOT EXISTS "AceptedDomains" ("domain" VARCHAR PRIMARY KEY NOT NULL, "certificate" VARCHAR);

-- displayOrder: 0 marks a user's own engine; built-in rows are listed first, highest value first.
CREATE TABLE IF NOT EXISTS "searchEngines" (
  "id" INTEGER PRIMARY KEY NOT NULL,
  "selected" INTEGER NOT NULL DEFAULT 0,
  "name" VARCHAR,
  "url" VARCHAR,
  "displayOrder" INTEGER NOT NULL DEFAULT 0,
  "favicon" BLOB
);
INSERT OR IGNORE INTO "searchEngines" ("id", "selected", "name", "url", "displayOrder", "favicon") VALUES
  (1, 1, 'DuckDuckGo', 'https://duckduckgo.com/?q=@search@', 30, NULL),
  (2, 0, 'Wikipedia', 'https://en.wikipedia.org/w/index.php?search=@search@', 20, NULL),
  (3, 0, 'Find in Page', NULL, 10, NULL);
