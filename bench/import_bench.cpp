// glTF imports of many nodes, as `hud import` does them: the file parsed,
// its items sampled, the scene written and read back. Nodes side by side
// (each its own name, or all of one name) and nodes in one chain of
// children; the time per node stays flat as the count grows tenfold.
#include <benchmark/benchmark.h>

#include <string>

#include <nlohmann/json.hpp>

#include "standin/scene/import/gltf_import.h"
#include "standin/scene/import/gltf_reader.h"
#include "standin/scene/scene.h"
#include "standin/scene/scene_text.h"

namespace {

enum class Shape { Flat, OneName, Chain };

// A .gltf of `count` mesh nodes, without animation.
std::string nodes_gltf(Shape shape, int count) {
    nlohmann::json nodes = nlohmann::json::array();
    for (int i = 0; i < count; ++i) {
        nlohmann::json node = {{"name", shape == Shape::OneName ? std::string("Node") : "n" + std::to_string(i)},
                               {"mesh", 0}};
        if (shape == Shape::Chain && i + 1 < count) node["children"] = {i + 1};
        nodes.push_back(std::move(node));
    }
    nlohmann::json roots = nlohmann::json::array();
    for (int i = 0; i < (shape == Shape::Chain ? 1 : count); ++i) roots.push_back(i);
    const nlohmann::json doc = {{"asset", {{"version", "2.0"}}},
                                {"scene", 0},
                                {"scenes", {{{"nodes", roots}}}},
                                {"nodes", nodes},
                                {"meshes", {{{"primitives", {{{"attributes", nlohmann::json::object()}}}}}}}};
    return doc.dump();
}

void BM_ImportGltfNodes(benchmark::State &state, Shape shape) {
    const int count = static_cast<int>(state.range(0));
    const std::string text = nodes_gltf(shape, count);
    for (auto _ : state) {
        const standin::GltfShot shot = standin::parse_gltf(text, "bench.gltf", "");
        standin::SceneText scene;
        scene.items = standin::gltf_items(shot, "bench.gltf", 30, 0, 0);
        const standin::Scene read_back = standin::Scene::parse(standin::scene_json(scene), "bench.json");
        benchmark::DoNotOptimize(read_back.items.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
}

}  // namespace

BENCHMARK_CAPTURE(BM_ImportGltfNodes, flat, Shape::Flat)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ImportGltfNodes, one_name, Shape::OneName)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ImportGltfNodes, chain, Shape::Chain)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
