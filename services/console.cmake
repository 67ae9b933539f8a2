# The console dialogs of unattended runs.
target_sources(sdxframework PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ConsoleDialogs.h ${CMAKE_CURRENT_LIST_DIR}/ConsoleDialogs.cpp)
