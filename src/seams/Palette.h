#pragma once

// A colour as red, green, blue. The core has no GUI library; windows turn it into a QColor.
struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The house colours, filled by Init_Colours.
struct Palette {
    Rgb clr_Slate, clr_Blue, clr_Slate2, clr_Navy, clr_Grey, clr_Grey2, clr_DarkBlue, clr_Black,
        clr_Gold, clr_White, clr_LightBlue;

    void Init_Colours() {
        clr_Slate = {74, 80, 85};
        clr_Blue = {0, 73, 127};
        clr_Slate2 = {74, 80, 85};
        clr_Navy = {23, 49, 74};
        clr_Grey = {87, 99, 110};
        clr_Grey2 = {91, 101, 110};
        clr_DarkBlue = {44, 61, 77};
        clr_Black = {0, 0, 0};
        clr_Gold = {233, 176, 25};
        clr_White = {255, 255, 255};
        clr_LightBlue = {130, 190, 247};
    }
};
