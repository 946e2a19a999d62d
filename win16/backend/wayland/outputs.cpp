// The compositor's outputs: each one's logical place and size (xdg-output
// where offered, else wl_output's place and its mode over its scale), and the
// monitors made of them when one comes, goes or changes. A Screen surface
// that is up is laid out over the new outputs at once.
#include <wayland-client.h>

#include <algorithm>

#include "win16/backend/wayland/wayland_backend.h"
#include "xdg-output-unstable-v1-client-protocol.h"

namespace win16::backend {
namespace {

// A listener gets a single data pointer, and the done events need both the output and the backend.
struct OutputEvents {
    WaylandBackend* backend;
    wl::Output* output;
};

wl::Output* OutputOf(void* data) { return static_cast<OutputEvents*>(data)->output; }

void OnGeometry(void* data, wl_output*, std::int32_t x, std::int32_t y, std::int32_t, std::int32_t, std::int32_t,
                const char*, const char*, std::int32_t) {
    // Kept apart from geometry, so that this place cannot overwrite the logical one from
    // xdg-output; onOutputDone() picks between them.
    OutputOf(data)->geometryX = x;
    OutputOf(data)->geometryY = y;
}
void OnMode(void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height, std::int32_t) {
    // An output may announce modes that are not in use; only the current one says how large it is.
    if (flags & WL_OUTPUT_MODE_CURRENT) {
        OutputOf(data)->modeWidth = width;
        OutputOf(data)->modeHeight = height;
    }
}
void OnDone(void* data, wl_output*) {
    auto* events = static_cast<OutputEvents*>(data);
    // The events before this one each change a part of the output. Laying out only now avoids a
    // layout made from half of an update.
    events->backend->onOutputDone(*events->output);
}
// At least 1, because the scale is a divisor in onOutputDone() and a factor in the layout.
void OnScale(void* data, wl_output*, std::int32_t factor) { OutputOf(data)->geometry.scale = std::max(1, factor); }
void OnName(void*, wl_output*, const char*) {}
void OnDescription(void*, wl_output*, const char*) {}
const wl_output_listener OUTPUT_LISTENER = {OnGeometry, OnMode, OnDone, OnScale, OnName, OnDescription};

void OnLogicalPosition(void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y) {
    OutputOf(data)->geometry.x = x;
    OutputOf(data)->geometry.y = y;
    // From here on onOutputDone() leaves geometry alone instead of working it out from the mode.
    OutputOf(data)->haveLogical = true;
}
void OnLogicalSize(void* data, zxdg_output_v1*, std::int32_t width, std::int32_t height) {
    OutputOf(data)->geometry.width = width;
    OutputOf(data)->geometry.height = height;
    OutputOf(data)->haveLogical = true;
}
void OnXdgDone(void* data, zxdg_output_v1*) {
    auto* events = static_cast<OutputEvents*>(data);
    // Depending on the protocol version the end of an update comes here or as wl_output's done.
    // Both lead to the same method, and a second call with equal values finds nothing changed.
    events->backend->onOutputDone(*events->output);
}
void OnXdgName(void*, zxdg_output_v1*, const char*) {}
void OnXdgDescription(void*, zxdg_output_v1*, const char*) {}
const zxdg_output_v1_listener XDG_OUTPUT_LISTENER = {OnLogicalPosition, OnLogicalSize, OnXdgDone, OnXdgName,
                                                     OnXdgDescription};

// Kept beside the outputs for their listeners (an output's events name it).
std::vector<std::unique_ptr<OutputEvents>> outputEvents;

// Both listeners of an output share one record. The records are allocated singly, so the pointers
// given to libwayland stay valid when the vector grows.
OutputEvents* EventsFor(WaylandBackend* backend, wl::Output* output) {
    for (auto& e : outputEvents) {
        if (e->output == output) {
            return e.get();
        }
    }
    outputEvents.push_back(std::make_unique<OutputEvents>(OutputEvents{backend, output}));
    return outputEvents.back().get();
}

}  // namespace

// The name is the number the registry gave the global, not a text.
wl::Output* WaylandBackend::outputByName(std::uint32_t name) {
    for (auto& output : outputs_) {
        if (output->name == name) {
            return output.get();
        }
    }
    return nullptr;
}

// May be called again for an output already known: it is then not bound twice, but gets its
// xdg-output if the manager has turned up since. A new output is bound at version 3 at most, which
// is below the one that brought the name and description events.
void WaylandBackend::addOutput(std::uint32_t name, std::uint32_t version) {
    wl::Output* output = outputByName(name);
    if (!output) {
        outputs_.push_back(std::make_unique<wl::Output>());
        output = outputs_.back().get();
        output->name = name;
        output->output =
            static_cast<wl_output*>(wl_registry_bind(registry_, name, &wl_output_interface, std::min(version, 3u)));
        wl_output_add_listener(output->output, &OUTPUT_LISTENER, EventsFor(this, output));
    }
    if (outputManager_ && !output->xdgOutput) {
        output->xdgOutput = zxdg_output_manager_v1_get_xdg_output(outputManager_, output->output);
        zxdg_output_v1_add_listener(output->xdgOutput, &XDG_OUTPUT_LISTENER, EventsFor(this, output));
    }
}

void WaylandBackend::onOutputDone(wl::Output& output) {
    if (!output.haveLogical) {
        // Without xdg-output the logical size is the mode over the scale: 3840x2160 at scale 2
        // counts as 1920x1080.
        int scale = std::max(1, output.geometry.scale);
        output.geometry.x = output.geometryX;
        output.geometry.y = output.geometryY;
        output.geometry.width = output.modeWidth / scale;
        output.geometry.height = output.modeHeight / scale;
    }
    // Outputs that have not finished their first update are left out of the layout, as their size
    // is not known yet.
    output.ready = true;
    outputsChanged();
}

void WaylandBackend::outputsChanged() {
    std::vector<OutputGeometry> geometries;
    std::vector<wl::Output*> ready;
    for (auto& output : outputs_) {
        if (output->ready) {
            geometries.push_back(output->geometry);
            ready.push_back(output.get());
        }
    }
    ScreenLayout fresh = LayOutOutputs(geometries);
    // Which output each monitor is, as indices into outputs_ from now on.
    for (std::size_t& index : fresh.outputs) {
        // LayOutOutputs() counts within the ready outputs only. If outputs_ holds A, not ready,
        // and B, then B comes back as 0 and has to become 1, since buildScreenViews() looks it up
        // in outputs_.
        wl::Output* output = ready[index];
        index = static_cast<std::size_t>(
            std::find_if(outputs_.begin(), outputs_.end(), [&](const auto& o) { return o.get() == output; }) -
            outputs_.begin());
    }
    auto same = [](const std::vector<ScreenRect>& a, const std::vector<ScreenRect>& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const auto& p, const auto& q) {
                   return p.x == q.x && p.y == q.y && p.width == q.width && p.height == q.height;
               });
    };
    // Both this and hadMonitors compare with the old layout, so they have to be worked out before
    // layout_ is replaced. The output indices count too: the same rectangles may now belong to
    // other outputs.
    bool changed = !same(fresh.monitors, layout_.monitors) || fresh.outputs != layout_.outputs;
    bool hadMonitors = !layout_.monitors.empty();
    // Must be in place before buildViews(), which reads the monitors and outputs from layout_.
    layout_ = fresh;
    // A scale set through the environment wins over the primary output's.
    if (!scaleFromEnvironment_) {
        scale_ = layout_.factor;
    }
    if (!changed) {
        return;
    }
    // Building a screen's views anew drops the old ones along with the menus and boxes that hang
    // on them; rebuildOrphans() then puts those back, so it has to run after this loop.
    for (auto& [id, top] : tops_) {
        if (top.shown && top.role == SurfaceRole::Screen) {
            buildViews(top);
        }
    }
    rebuildOrphans();
    // The first layout, with no surface made yet, is not reported as a change. The event carries
    // the new screen size in x and y.
    if (started_ && (hadMonitors || !tops_.empty())) {
        InputEvent in;
        in.kind = EventKind::ScreenChanged;
        in.x = layout_.screen.width;
        in.y = layout_.screen.height;
        push(in);
    }
}

}  // namespace win16::backend
