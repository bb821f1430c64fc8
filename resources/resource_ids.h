// Numeric IDs of the seven panel bitmaps, shared by the editor, the embedding step and the Windows resource script.
#pragma once

enum BitmapResourceId : int {
    kBmpBackground = 128,
    kBmpOnOff = 129,
    kBmpAbout = 130,
    kBmpTrimKnob = 131,
    kBmpCompressionKnob = 132,
    kBmpInputMeter = 133,
    kBmpOutputMeter = 134,
};
