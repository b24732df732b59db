#pragma once
// The program: the preset catalogue a host asked for, answered before any
// display is opened, or the application's main loop.
class QBApplicationMain {
public:
    // The whole of main: exit status 0, or 1 when the catalogue was asked
    // for and could not be written.
    static int run(int argc, char** argv);
    // The main loop: the application object, the document controller, the
    // start-up document, then events until the application terminates.
    // Without a display it says so and answers 1.
    static int runApplication(int argc, char** argv);
    // Whether a window can be shown: a display is named, or a platform is.
    static bool hasDisplay();
};
