// The stand-in host's scene file parser: arbitrary text as a scene file. A
// scene that cannot be used must be refused with a SceneError, never any
// other failure; a scene that is accepted then answers item queries and
// world matrices for the items at a few times of its range.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>

#include "fuzz_host.h"
#include "standin/scene/scene.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    try {
        const standin::Scene scene = standin::Scene::parse(text, "fuzz.json");
        if (scene.width() <= 0 || scene.height() <= 0) hudfuzz::fail("accepted a scene without pixels");
        const int frames[] = {scene.first_frame, scene.last_frame, scene.first_frame - 1,
                              scene.last_frame + 1};
        for (int f : frames) {
            const double t = scene.time_of(f);
            for (std::size_t i = 0; i < scene.items.size() && i < 64; ++i) {
                const standin::Item &item = scene.items[i];
                if (scene.index_of(item.id) < 0) hudfuzz::fail("an item's identifier is not found");
                double v[3];
                for (int code : {LWIP_ROTATION, LWIP_SCALING, LWIP_W_POSITION}) scene.param(item.id, code, t, v);
                (void)scene.world(static_cast<int>(i), t);
            }
            (void)scene.camera_bank(t);
            (void)scene.first(LWI_CAMERA);
        }
    } catch (const standin::SceneError &) {
        // A refused scene: what the parser is for.
    } catch (const std::exception &e) {
        hudfuzz::fail(std::string("scene parser threw something other than a SceneError: ") + e.what());
    }
    return 0;
}
