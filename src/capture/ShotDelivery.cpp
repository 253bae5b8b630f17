#include "capture/ShotDelivery.h"

#include "core/BackgroundWork.h"

namespace velra {

void BackgroundShotEncoder::encodePNG(ImageRef image, Completion completion) {
    if (!image) {
        completion(std::nullopt);
        return;
    }
    runInBackground([image = std::move(image)] { return codec::encodePNG(*image, kCompressionLevel); },
                    std::move(completion));
}

}  // namespace velra
