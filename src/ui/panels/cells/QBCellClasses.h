#pragma once
// The cell classes the application makes by name, registered with the cell
// factory the first time it is used.
class QBCellClasses {
public:
    static void registerBuiltIns();
};
