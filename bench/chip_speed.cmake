# The speed probe: a plain program, built natively and for the browser (run there by Node.js,
# reading the module from the disk).
add_executable(vornix_chip_speed ${CMAKE_SOURCE_DIR}/bench/chip_speed.cpp)
target_link_libraries(vornix_chip_speed PRIVATE vornix_render)
if(EMSCRIPTEN)
  target_link_options(vornix_chip_speed PRIVATE -sNODERAWFS=1 -sALLOW_MEMORY_GROWTH)
endif()
