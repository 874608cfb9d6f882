# The offline music render (player and chip on a PC of their own): the toolkit and the speed
# probe use it; it needs nothing above the music, so the browser build has it too.
add_library(vornix_render STATIC ${CMAKE_SOURCE_DIR}/tools/vornix/module_render.cpp)
target_include_directories(vornix_render PUBLIC ${CMAKE_SOURCE_DIR}/tools)
target_link_libraries(vornix_render PUBLIC vornix_music)
