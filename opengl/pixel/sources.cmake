target_sources(kmxiocd PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/fog_tables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bitmap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/copy_pixels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/draw_pixels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_writers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pixel_entries.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pixel_fetch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/palette_ext.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pixel_lists.cpp
  ${CMAKE_CURRENT_LIST_DIR}/raster_pos.cpp
  ${CMAKE_CURRENT_LIST_DIR}/read_pixels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tex_image.cpp
  ${CMAKE_CURRENT_LIST_DIR}/texture_env.cpp
  ${CMAKE_CURRENT_LIST_DIR}/texture_params.cpp
  ${CMAKE_CURRENT_LIST_DIR}/texture_sample.cpp
  ${CMAKE_CURRENT_LIST_DIR}/texture_state.cpp)
