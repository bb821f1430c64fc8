# The seven panel bitmaps: resource ID, name and file, shared by the Linux embedding and the Windows resource script.
# Three parallel lists, one entry per bitmap in ID order; the files lie in this directory.
set(TAMBERLOW_BITMAP_IDS   128 129 130 131 132 133 134)
set(TAMBERLOW_BITMAP_NAMES kBmpBackground kBmpOnOff kBmpAbout kBmpTrimKnob kBmpCompressionKnob
                           kBmpInputMeter kBmpOutputMeter)
set(TAMBERLOW_BITMAP_FILES background.bmp onoff.bmp about.bmp trim_knob.bmp compression_knob.bmp
                           input_meter.bmp output_meter.bmp)

# The same files with their absolute paths, for DEPENDS lists and resource scripts.
set(TAMBERLOW_BITMAP_PATHS)
foreach(file IN LISTS TAMBERLOW_BITMAP_FILES)
  list(APPEND TAMBERLOW_BITMAP_PATHS ${CMAKE_CURRENT_LIST_DIR}/${file})
endforeach()
