#include "updates/VelraUpdater.h"

namespace velra {

VelraUpdater& VelraUpdater::shared() {
    static VelraUpdater* updater = new VelraUpdater();  // lives for the process
    return *updater;
}

}  // namespace velra
