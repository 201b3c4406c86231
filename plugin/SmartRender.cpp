// The smart pre-render and smart render: the protocol through which such hosts prepare the
// same Render call (plugin/Render.cpp), on checked-out parameters and worlds.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "engine/adapter/korv_wrap_sa.h"
#include "platform/os/numeric.h"
#include "platform/sdk/aefx_suites.h"
#include "plugin/Globals.h"
#include "plugin/Render.h"

namespace korv {
namespace {

// Half the side of the area asked of the layer, in pixels around the origin: SmartPreRender asks
// for at least -10000 to 10000 both ways.
constexpr A_long kWideRequest = 10000;

bool isDeep(const PF_LayerDef* world) {
    return (world->world_flags & PF_WorldFlag_DEEP) != 0;
}

// Turns a scale such as 1/2 into 0.5, dividing as doubles so that the fraction is kept.
double ratio(const PF_RationalScale& s) {
    return double(s.num) / double(s.den);
}

// A side of zero length or with its ends swapped counts as empty.
bool emptyRect(const PF_LRect& r) {
    return !(r.left < r.right && r.top < r.bottom);
}

// The parameter array the smart render builds: entries 1..n-1 checked out, each checked in
// and freed when the array ends.
class CheckedOutParams {
  public:
    // Each record has its own allocation, and pointers_ is filled only once all of them exist, so
    // the addresses given out by array() hold for the object's life. The records start zeroed and
    // unmarked.
    CheckedOutParams(PF_InData* in_data, int count) : in_data_(in_data) {
        records_.reserve(size_t(count));
        for (int i = 0; i < count; ++i) records_.push_back(std::make_unique<PF_ParamDef>());
        for (auto& r : records_) pointers_.push_back(r.get());
        checkedOut_.assign(size_t(count), false);
    }
    ~CheckedOutParams() {
        // Entries are given back only if their check-out succeeded; after a failure at entry 5,
        // for example, only 1 to 4 are returned. Entry 0 is never marked.
        for (size_t i = 0; i < records_.size(); ++i)
            if (checkedOut_[i])
                in_data_->inter.checkin_param(in_data_->effect_ref, records_[i].get());
    }
    CheckedOutParams(const CheckedOutParams&) = delete;
    CheckedOutParams& operator=(const CheckedOutParams&) = delete;

    PF_Err checkOutAll() {
        // Both callbacks are required before the first check-out, because the destructor calls
        // checkin_param without testing it.
        if (in_data_->inter.checkout_param == nullptr || in_data_->inter.checkin_param == nullptr)
            return PF_Err_BAD_CALLBACK_PARAM;
        // Entry 0 is skipped: it is the input layer, and SmartRender fills it from the checked-out
        // pixels.
        for (size_t i = 1; i < records_.size(); ++i) {
            const PF_Err err = in_data_->inter.checkout_param(
                in_data_->effect_ref, PF_ParamIndex(i), in_data_->current_time, in_data_->time_step,
                in_data_->time_scale, records_[i].get());
            if (err != PF_Err_NONE) return err;
            checkedOut_[i] = true;
        }
        return PF_Err_NONE;
    }
    // The array is owned by this object and must not be used once it is gone, so Render has to run
    // while it lives.
    PF_ParamDef** array() { return pointers_.data(); }
    PF_ParamDef& input() { return *records_[0]; }

  private:
    PF_InData* in_data_;
    std::vector<std::unique_ptr<PF_ParamDef>> records_;
    std::vector<PF_ParamDef*> pointers_;
    std::vector<bool> checkedOut_;
};

// The depth of a world of the output's kind: the World Suite's pixel format on hosts above
// 12.11 (8 bits when the suite is missing), the deep flag on older ones.
int outputDepth(PF_InData* in_data, PF_OutData* out_data, const PF_LayerDef* output) {
    if (korv_host_version(in_data) <= 1211) return isDeep(output) ? 16 : 8;
    void* s = nullptr;
    if (AEFX_AcquireSuite(in_data, out_data, kPFWorldSuite, kPFWorldSuiteVersion2,
                          "Couldn't load kPFWorldSuite.", &s) != PF_Err_NONE)
        return 8;
    // Invalid is the fallback: it matches neither deep format below and so ends as 8 bits.
    PF_PixelFormat format = PF_PixelFormat_INVALID;
    auto* suite = static_cast<PF_WorldSuite2*>(s);
    // The value is reset on failure, so whatever a failing call may have written is not used.
    if (suite->PF_GetPixelFormat == nullptr ||
        suite->PF_GetPixelFormat(output, &format) != PF_Err_NONE)
        format = PF_PixelFormat_INVALID;
    AEFX_ReleaseSuite(in_data, out_data, kPFWorldSuite, kPFWorldSuiteVersion2,
                      "Couldn't release kPFWorldSuite.");
    return format == PF_PixelFormat_ARGB128 ? 32 : format == PF_PixelFormat_ARGB64 ? 16 : 8;
}

// Render through a world of the output's size holding the input at its origin.
PF_Err renderResized(PF_InData* in_data, PF_OutData* out_data, CheckedOutParams& params,
                     PF_LayerDef* input, PF_LayerDef* output) {
    // The temporary world must outlive the Render call below, since the input parameter receives
    // only a copy of its header, not of its pixels.
    KorvWrapSABufferPtr temp(in_data, out_data);
    const int depth = outputDepth(in_data, out_data, output);
    if (const PF_Err err = temp.create(output->width, output->height, depth)) return err;
    PF_Rect from{0, 0, input->width, input->height};
    // The input keeps its size and moves by its origin: 100 by 50 pixels with origin (10, 20) land
    // on 10..110 across and 20..70 down.
    PF_Rect to{input->origin_x, input->origin_y, input->origin_x + input->width,
               input->origin_y + input->height};
    const PF_UtilCallbacks* u = in_data->utils;
    if (u == nullptr || u->copy == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    if (const PF_Err err = u->copy(in_data->effect_ref, input, temp.world, &from, &to)) return err;
    // This replaces the header SmartRender stored, so Render sees an input with the output's
    // dimensions.
    params.input().u.ld = *temp.world;
    return Render(in_data, out_data, params.array(), output);
}

}  // namespace

// Asks for layer 0 over a wide area, then reports the area that covers both the layer's largest
// result and the downsampled frame. Nothing is rendered here.
PF_Err SmartPreRender(PF_InData* in_data, PF_OutData*, PF_ParamDef**, PF_LayerDef*,
                      PF_PreRenderExtra* extra) {
    if (extra == nullptr || extra->input == nullptr || extra->output == nullptr ||
        extra->cb == nullptr || extra->cb->checkout_layer == nullptr)
        return PF_Err_BAD_CALLBACK_PARAM;
    PF_RenderRequest request = extra->input->output_request;
    request.preserve_rgb_of_zero_alpha = true;
    request.field = PF_Field_FRAME;
    PF_LRect& r = request.rect;
    // A usable request is only widened, never cut: a left edge of 0 becomes -10000, while one of
    // -20000 stays. An empty one is replaced as a whole.
    if (!emptyRect(r)) {
        r.left = std::min(r.left, -kWideRequest);
        r.top = std::min(r.top, -kWideRequest);
        r.right = std::max(r.right, kWideRequest);
        r.bottom = std::max(r.bottom, kWideRequest);
    } else {
        r = PF_LRect{-kWideRequest, -kWideRequest, kWideRequest, kWideRequest};
    }
    PF_CheckoutResult checkout{};
    // The second 0 is the check-out id, and SmartRender must name the same id when it fetches the
    // pixels.
    const PF_Err err =
        extra->cb->checkout_layer(in_data->effect_ref, 0, 0, &request, in_data->current_time,
                                  in_data->time_step, in_data->time_scale, &checkout);
    // A failed check-out leaves the host's answer untouched: nothing was learnt about the layer.
    if (err != PF_Err_NONE) return err;

    // The frame size at the current resolution: a width of 1920 at a scale of 1/2 gives 960.
    const int32_t w = korv_trunc_i32(double(in_data->width) * ratio(in_data->downsample_x));
    const int32_t h = korv_trunc_i32(double(in_data->height) * ratio(in_data->downsample_y));
    const PF_LRect m = checkout.max_result_rect;
    // With a 960 by 540 frame, a layer result of (-50, 10, 900, 600) becomes (-50, 0, 960, 600).
    // An empty layer result gives the frame alone, and a frame without a whole pixel leaves the
    // layer result as it is.
    PF_LRect answer = m;
    if (emptyRect(m))
        answer = PF_LRect{0, 0, w, h};
    else if (w >= 1 && h >= 1)
        answer = PF_LRect{std::min(m.left, 0), std::min(m.top, 0), std::max(m.right, w),
                          std::max(m.bottom, h)};
    // The answer is not clipped to the requested rectangle, which is why the extra-pixels flag
    // goes with it.
    extra->output->result_rect = answer;
    extra->output->max_result_rect = answer;
    extra->output->flags |= PF_RenderOutputFlag_RETURNS_EXTRA_PIXELS;
    return PF_Err_NONE;
}

PF_Err SmartRender(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef**, PF_LayerDef*,
                   PF_SmartRenderExtra* extra) {
    if (extra == nullptr || extra->cb == nullptr || extra->cb->checkout_layer_pixels == nullptr ||
        extra->cb->checkout_output == nullptr)
        return PF_Err_BAD_CALLBACK_PARAM;
    const int count = LockedGlobals(in_data).paramMap().getCount();
    if (count < 1) return PF_Err_INTERNAL_STRUCT_DAMAGED;
    // Held by pointer so that the branch without an input can check the parameters in early; on
    // the other paths they go back when the function is left.
    auto params = std::make_unique<CheckedOutParams>(in_data, count);
    try {
        if (const PF_Err err = params->checkOutAll()) return err;
        PF_EffectWorld* input = nullptr;
        if (const PF_Err err = extra->cb->checkout_layer_pixels(in_data->effect_ref, 0, &input))
            return err;
        // With no input pixels there is nothing to key: the parameters are returned first, then
        // the whole output is cleared, as fill takes a null colour for transparent black and a
        // null rectangle for the full world. A null output is a success here, unlike below.
        if (input == nullptr) {
            params.reset();
            PF_EffectWorld* output = nullptr;
            if (const PF_Err err = extra->cb->checkout_output(in_data->effect_ref, &output))
                return err;
            if (output != nullptr) {
                const PF_UtilCallbacks* u = in_data->utils;
                if (u == nullptr || u->fill == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
                return u->fill(in_data->effect_ref, nullptr, nullptr, output);
            }
            return PF_Err_NONE;
        }
        params->input().u.ld = *input;
        PF_EffectWorld* output = nullptr;
        if (const PF_Err err = extra->cb->checkout_output(in_data->effect_ref, &output)) return err;
        if (output == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
        // Render gets the input directly when the sizes agree; otherwise it goes through a
        // temporary world of the output's size.
        if (input->width == output->width && input->height == output->height)
            return Render(in_data, out_data, params->array(), output);
        return renderResized(in_data, out_data, *params, input, output);
    } catch (int err) {
        // A thrown int is taken as an error code and returned to the host; other exceptions are
        // passed on to the caller.
        return err;
    } catch (...) {
        std::puts("Error");
        throw;
    }
}

}  // namespace korv
