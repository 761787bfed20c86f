# The layers of the program: which folders' headers the code of each folder may include. Every
# library compiles with an include path that holds only these folders, so an include against
# the order fails to build; the `layers` test reads every #include as well, so that a header no
# library compiles yet is held to the same order.
set(TORVELLE_LAYERS field ui res render presets panel app hosts)
set(TORVELLE_LAYER_field field)
set(TORVELLE_LAYER_ui ui)
set(TORVELLE_LAYER_res res ui)
set(TORVELLE_LAYER_render render field)
set(TORVELLE_LAYER_presets presets field)
set(TORVELLE_LAYER_panel panel field ui res render presets)
set(TORVELLE_LAYER_app app panel field ui res render presets)
set(TORVELLE_LAYER_hosts hosts app ui res)
# Folders whose code is the core: standard C++ only, no toolkit.
set(TORVELLE_CORE_LAYERS field ui res render presets panel app)
