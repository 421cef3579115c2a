target_link_libraries(tree_fill_bench PRIVATE qm_browser qm_tools Qt6::Widgets)
