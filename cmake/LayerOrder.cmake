# The subsystems of the project from the bottom up: each folder may include and link only the
# folders before it in this list. Checked by notara_layer_includes (cmake/CheckLayerIncludes.cmake).
# Folders not listed (tests/, bench/, fuzz/, build outputs) sit above all and are not checked.
set(NOTARA_LAYER_ORDER
    os
    platform
    settings
    extension
    afw
    wdg
    model
    samples
    modulation
    filters
    aio
    engine
    params
    patch
    importers
    stream
    player_ui
    player
    lib
    host)
