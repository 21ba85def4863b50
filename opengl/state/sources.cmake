target_sources(kmxiocd PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/display_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/evaluators.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_entries.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lighting.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pixel_maps.cpp)
