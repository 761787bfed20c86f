# The layers of the program: which folders' headers the code of each folder may include. Every
# library compiles with an include path that holds only these folders, so an include against
# the order fails to build; the `layers` test reads every #include as well, so that a header no
# library compiles yet is held to the same order.
set(TORVELLE_LAYERS tools field ui res render presets panel app media hosts)
# General tools that know nothing of the program: the helper threads, files written whole, the
# copy of a frame.
set(TORVELLE_LAYER_tools tools)
set(TORVELLE_LAYER_field field tools)
set(TORVELLE_LAYER_ui ui)
set(TORVELLE_LAYER_res res ui)
set(TORVELLE_LAYER_render render field tools)
set(TORVELLE_LAYER_presets presets field tools)
set(TORVELLE_LAYER_panel panel field ui res render presets tools)
set(TORVELLE_LAYER_app app panel field ui res render presets tools)
# Recording and image files, on the hosts' side: FFmpeg and Qt's image writer.
set(TORVELLE_LAYER_media media tools)
set(TORVELLE_LAYER_hosts hosts app ui res media tools)
# Folders whose code is the core: standard C++ only, no toolkit.
set(TORVELLE_CORE_LAYERS tools field ui res render presets panel app)
