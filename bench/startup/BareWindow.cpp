// A bare Qt window of the program's size: the baseline of the start-up benchmark.
#include "Probe.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setFixedSize(400, 640);
    window.setWindowTitle("Zephyrmont");
    startupbench::Probe probe({{"first_paint", [&window]() -> QWidget* { return &window; }}});
    window.show();
    return app.exec();
}
