target_sources(kmxiocd PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/command_buffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/context.cpp
  ${CMAKE_CURRENT_LIST_DIR}/entry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lighting.cpp
  ${CMAKE_CURRENT_LIST_DIR}/matrix.cpp
  ${CMAKE_CURRENT_LIST_DIR}/memory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pending_routines.cpp
  ${CMAKE_CURRENT_LIST_DIR}/proc_tables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/routine_select.cpp
  ${CMAKE_CURRENT_LIST_DIR}/routine_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/texture_validate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/validate.cpp)
