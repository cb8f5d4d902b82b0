// Item queries on scenes of many items, as the module makes them: every item
// walked with first/next and through the hierarchy with firstChild/nextChild
// (an item list, an editor's panel), and one frame of the demo HUD rendered
// on the demo scene with many more items before its own, so that each of the
// HUD's items is looked up past all of them. The time per item stays flat
// as the count grows tenfold.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_host.h"
#include "standin/host/filter.h"
#include "standin/host/loader.h"
#include "standin/host/services.h"
#include "standin/scene/scene.h"

namespace {

// The demo scene with `count` lights before its items, in a tree of eight
// children to a light: the demo's objects and camera keep their identifiers.
standin::Scene crowded_demo(int count) {
    standin::Scene demo = hudbench::demo_scene();
    nlohmann::json doc = nlohmann::json::parse(demo.text());
    nlohmann::json items = nlohmann::json::array();
    for (int i = 0; i < count; ++i) {
        nlohmann::json light = {{"name", "L" + std::to_string(i)}, {"type", "light"}};
        if (i > 0) light["parent"] = "L" + std::to_string((i - 1) / 8);
        items.push_back(std::move(light));
    }
    for (const nlohmann::json &item : doc["items"]) items.push_back(item);
    doc["items"] = std::move(items);
    return standin::Scene::parse(doc.dump(), demo.path());
}

void BM_WalkFirstNext(benchmark::State &state) {
    const standin::Scene scene = crowded_demo(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::size_t seen = 0;
        for (int type : {LWI_OBJECT, LWI_LIGHT, LWI_CAMERA})
            for (LWItemID id = scene.first(type); id; id = scene.next(id)) ++seen;
        benchmark::DoNotOptimize(seen);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(scene.items.size()));
}

// Depth first from the roots, through a stack of the items whose children
// are still to be walked.
void BM_WalkChildren(benchmark::State &state) {
    const standin::Scene scene = crowded_demo(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::size_t seen = 0;
        std::vector<LWItemID> stack{0};
        while (!stack.empty()) {
            const LWItemID parent = stack.back();
            stack.pop_back();
            for (LWItemID child = scene.firstChild(parent); child; child = scene.nextChild(parent, child)) {
                ++seen;
                stack.push_back(child);
            }
        }
        benchmark::DoNotOptimize(seen);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(scene.items.size()));
}

void BM_RenderCrowdedFrame(benchmark::State &state) {
    const standin::Scene scene = crowded_demo(static_cast<int>(state.range(0)));
    standin::Services services;
    services.set_items(&scene);
    {
        standin::Filter filter(standin::Module::open(HUD_MODULE_PATH), services, "Ovra_HUDBETA");
        filter.load(hudbench::demo_settings());
        const standin::Frame input = hudbench::input_frame(640, 480);
        standin::Frame output(640, 480);
        int frame = 0;
        for (auto _ : state) {
            filter.process(input, output, frame, frame / 30.0);
            benchmark::DoNotOptimize(output.data());
            frame = frame == 119 ? 0 : frame + 1;
        }
    }
    services.set_items(nullptr);
}

}  // namespace

BENCHMARK(BM_WalkFirstNext)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkChildren)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderCrowdedFrame)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
