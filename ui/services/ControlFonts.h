#pragma once

// The fonts of the window's controls. Four fonts are given as the Windows font
// functions take them: the cell height and the average character width in
// pixels and a weight from 100 to 900, in the system's default face. The
// other controls keep the window's own font ("Myriad Pro", 9 points).
enum class FontRole { Dialog, Group, Button, Status, Info };

struct LogicalFontSize {
    int height;
    int width;
    int weight;
};

// The font of the control with this id.
FontRole FontRoleOf(int id);
// The size of one of the four fonts (not of the window's own).
LogicalFontSize SizeOf(FontRole role);
