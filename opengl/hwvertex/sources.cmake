target_sources(kmxiocd PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/begin_validate.cpp)
target_sources(kmxiocd PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/flush.cpp
  ${CMAKE_CURRENT_LIST_DIR}/state_load.cpp)
