# The search and the entries it walks.
target_link_libraries(find_bench PRIVATE qm_tools qm_browser_tree)
