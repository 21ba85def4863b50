target_sources(kmxiocd PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/routines.cpp
  ${CMAKE_CURRENT_LIST_DIR}/triangle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/quad.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_triangle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_smooth_spans.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_point.cpp
  ${CMAKE_CURRENT_LIST_DIR}/host_line.cpp
  ${CMAKE_CURRENT_LIST_DIR}/polygon_fill.cpp
  ${CMAKE_CURRENT_LIST_DIR}/line.cpp
  ${CMAKE_CURRENT_LIST_DIR}/line_wide.cpp
  ${CMAKE_CURRENT_LIST_DIR}/line_outline.cpp
  ${CMAKE_CURRENT_LIST_DIR}/point.cpp
  ${CMAKE_CURRENT_LIST_DIR}/point_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/feedback.cpp)
