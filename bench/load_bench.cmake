# The corpus generator.
target_sources(load_bench PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/load_corpus.cpp)
