target_sources(kmxiocd PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/accum_hint.cpp
  ${CMAKE_CURRENT_LIST_DIR}/attrib.cpp
  ${CMAKE_CURRENT_LIST_DIR}/display_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/enable.cpp
  ${CMAKE_CURRENT_LIST_DIR}/evaluators.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_buffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_entries.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lighting.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pixel_map.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pixel_store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/point_line_size.cpp
  ${CMAKE_CURRENT_LIST_DIR}/polygon_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/query.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rect.cpp
  ${CMAKE_CURRENT_LIST_DIR}/texture_objects.cpp)
