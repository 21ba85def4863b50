target_sources(kmxiocd PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/begin_validate.cpp)
target_sources(kmxiocd PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/flush.cpp
  ${CMAKE_CURRENT_LIST_DIR}/state_load.cpp
  ${CMAKE_CURRENT_LIST_DIR}/step_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vertex_steps.cpp)
