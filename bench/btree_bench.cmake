# The B-tree benchmark compares with SQLite (Debian: libsqlite3-dev).
find_package(SQLite3 REQUIRED)
target_link_libraries(btree_bench PRIVATE SQLite::SQLite3)
