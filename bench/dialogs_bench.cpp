// Edit Layers with 10,000 layers, offscreen: opening, each sort order and a filter, each against
// a baseline measured in the same run (an empty dialog; a bare index sort; a bare filter pass).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app.h"
#include "edit_layers_dialog.h"
#include "layer_rules.h"
#include "moravdialogs.h"

namespace {

using pavo::dialogs::EditLayersDialog;

struct Host {
    std::vector<LAYERITEM_DLL> items;
    LAYERLIST_DLL list{};
    LAYERDLG_DLL record{};

    explicit Host(int n) {
        items.resize(size_t(n));
        unsigned seed = 12345;
        for (int i = 0; i < n; ++i) {
            LAYERITEM_DLL& it = items[size_t(i)];
            seed = seed * 1103515245u + 12345u;
            std::snprintf(it.name, sizeof it.name, "Layer %05u", (seed >> 8) % 100000u);
            it.state = int((seed >> 4) % 3);
            it.flags = unsigned(LAYER_LISTED) | (i % 2 ? unsigned(LAYER_HAS_OBJECTS) : 0u) |
                       (i == 0 ? unsigned(LAYER_CURRENT) : 0u);
            it.red = uint8_t(seed >> 16);
            it.green = uint8_t(seed >> 20);
            it.blue = uint8_t(seed >> 24);
        }
        list.items = items.data();
        list.count = n;
        list.capacity = n;
        list.growBy = 16;
        mdInitLayerDlgDll(&record);
        record.layerList = &list;
        record.showMode = -1;
    }
};

bool app() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return pavo::dialogs::ensureApplication() != nullptr;
}

void openDialog(benchmark::State& state) {
    if (!app()) {
        state.SkipWithError("no Qt platform");
        return;
    }
    Host host(int(state.range(0)));
    for (auto _ : state) {
        EditLayersDialog dialog(&host.record);
        // Close once the first frame of the list has been painted.
        QTimer::singleShot(0, &dialog, [&dialog] {
            dialog.list()->viewport()->repaint();
            dialog.done(2);
        });
        benchmark::DoNotOptimize(dialog.run());
    }
}
BENCHMARK(openDialog)->Arg(0)->Arg(10000)->Unit(benchmark::kMillisecond);

// One list sorted by each order in turn, inside an open dialog.
void sortList(benchmark::State& state) {
    if (!app()) {
        state.SkipWithError("no Qt platform");
        return;
    }
    Host host(10000);
    EditLayersDialog dialog(&host.record);
    int order = int(state.range(0));
    QTimer::singleShot(0, &dialog, [&] {
        for (auto _ : state) {
            // Start each run from another order, so every run really reorders.
            state.PauseTiming();
            dialog.list()->sortBy(order % 7 + 1);
            state.ResumeTiming();
            dialog.list()->sortBy(order);
        }
        dialog.done(2);
    });
    dialog.run();
}
BENCHMARK(sortList)->DenseRange(1, 7)->Unit(benchmark::kMillisecond);

// Baseline: the bare index sort by the same rule, no model or selection.
void sortIndicesOnly(benchmark::State& state) {
    Host host(10000);
    std::vector<pavo::dialogs::LayerEntry> entries(10000);
    for (size_t i = 0; i < entries.size(); ++i) {
        entries[i].name = host.items[i].name;
        entries[i].state = host.items[i].state;
        entries[i].red = host.items[i].red;
        entries[i].green = host.items[i].green;
        entries[i].blue = host.items[i].blue;
    }
    int order = int(state.range(0));
    // The same start as the list's runs: sorted by the next order.
    std::vector<int> start(entries.size());
    for (size_t i = 0; i < start.size(); ++i) start[i] = int(i);
    pavo::dialogs::sortIndices(start, entries, order % 7 + 1);
    for (auto _ : state) {
        std::vector<int> idx = start;
        pavo::dialogs::sortIndices(idx, entries, order);
        benchmark::DoNotOptimize(idx.data());
    }
}
BENCHMARK(sortIndicesOnly)->DenseRange(1, 7)->Unit(benchmark::kMillisecond);

// Filtering: a refill with a pattern, against the bare filter test over the same entries.
void filterList(benchmark::State& state) {
    if (!app()) {
        state.SkipWithError("no Qt platform");
        return;
    }
    Host host(10000);
    EditLayersDialog dialog(&host.record);
    QTimer::singleShot(0, &dialog, [&] {
        for (auto _ : state) {
            dialog.list()->setShowFlags(pavo::dialogs::SHOW_ON | pavo::dialogs::SHOW_WITH_OBJECTS);
            dialog.list()->setPattern("Layer 1*");
            dialog.list()->fill(false);
        }
        dialog.done(2);
    });
    dialog.run();
}
BENCHMARK(filterList)->Unit(benchmark::kMillisecond);

void filterTestOnly(benchmark::State& state) {
    Host host(10000);
    std::vector<pavo::dialogs::LayerEntry> entries(10000);
    for (size_t i = 0; i < entries.size(); ++i) entries[i].name = host.items[i].name;
    for (auto _ : state) {
        int n = 0;
        for (const auto& e : entries)
            n += pavo::dialogs::passesFilter(
                e, pavo::dialogs::SHOW_ON | pavo::dialogs::SHOW_WITH_OBJECTS, "Layer 1*");
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(filterTestOnly)->Unit(benchmark::kMillisecond);

}  // namespace
