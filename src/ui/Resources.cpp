// Registers the resources compiled into this static library (icons, colour catalogue).
#include <QtGlobal>

void zephyrmontInitUiResources() {
    static const bool done = [] {
        Q_INIT_RESOURCE(resources);
        return true;
    }();
    (void)done;
}
