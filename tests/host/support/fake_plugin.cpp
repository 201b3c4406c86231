/*
 * Turns each host command that reaches Entry into calls back into the host: handles, parameter
 * registration, suites, iterate functions, layer check-outs and drawing. Set-up commands put
 * tagged blocks into handles, a plain render verifies the sequence block before it writes pixels,
 * and the arbitrary-data callbacks carry one 32-bit counter. Two file-level objects link the
 * plug-in to its tests: g_faults is read while commands run, g_seen collects what happened, and
 * both persist until reset(). Sequence set-up has to precede a plain render, which locks the
 * sequence handle; the smart-render pair does without it.
 */
#include "fake_plugin.h"

#include <cstring>
#include <stdexcept>

#include "platform/os/memory.h"

namespace fake {

namespace {

Faults g_faults;
Seen g_seen;

struct Globals {
    A_long magic;
    A_long commands;
};
// Lives in the sequence-data handle. render stops unless magic matches, so a block that
// sequenceSetup did not write is noticed. renders restarts at 0 with each sequence set-up, while
// g_seen.renders runs on across sequences.
struct Sequence {
    A_long magic;
    A_long renders;
};
constexpr A_long kGlobalsMagic = 0x474c4f42;
constexpr A_long kSequenceMagic = 0x53455155;

// Host callbacks when the host has them, the system's handles otherwise, decided per call.
PF_Handle newHandle(PF_InData* in, A_u_long size) {
    if (in->utils->host_new_handle) return in->utils->host_new_handle(size);
    // Marks only allocations that took the fallback; locking, unlocking and disposing through the
    // system leave the flag alone.
    g_seen.usedSystemHandles = true;
    return NewHandle(Size(size));
}
void* lockHandle(PF_InData* in, PF_Handle h) {
    if (in->utils->host_lock_handle) return in->utils->host_lock_handle(h);
    // HLock answers with an error code where the callback answers with an address, so the handle
    // is dereferenced only after noErr and both routes yield a pointer.
    return HLock(h) == noErr ? *h : nullptr;
}
void unlockHandle(PF_InData* in, PF_Handle h) {
    if (in->utils->host_unlock_handle)
        in->utils->host_unlock_handle(h);
    else
        HUnlock(h);
}
// Does not test for null itself; its callers check the handle first.
void disposeHandle(PF_InData* in, PF_Handle h) {
    if (in->utils->host_dispose_handle)
        in->utils->host_dispose_handle(h);
    else
        DisposeHandle(h);
}

// Makes a handle holding one A_long and passes ownership on: it becomes a parameter's default or
// the result of a new, copy, unflatten or interpolate callback. Null means the allocation failed.
PF_Handle newState(PF_InData* in, A_long value) {
    PF_Handle h = newHandle(in, sizeof(A_long));
    if (!h) return nullptr;
    auto* p = static_cast<A_long*>(lockHandle(in, h));
    if (p) *p = value;
    unlockHandle(in, h);
    return h;
}

// Takes the definition by value, so setting the id leaves the caller's copy alone. Index -1
// appends, which makes the order of the calls the order of the parameter list.
PF_Err add(PF_InData* in, PF_ParamDef def, A_long id) {
    def.uu.id = id;
    return in->inter.add_param(in->effect_ref, -1, &def);
}

// The order of the declarations must match Index in fake_plugin.h, because other code finds
// parameters by position: ids 10 to 18 land on indices 1 to 9, so id 13 is index 4, kMode. A new
// parameter has to go into both places.
PF_Err paramsSetup(PF_InData* in, PF_OutData* out) {
    PF_CustomUIInfo ui{};
    ui.events = PF_CustomEFlag_COMP | PF_CustomEFlag_EFFECT;
    if (PF_Err e = in->inter.register_ui(in->effect_ref, &ui)) return e;

    PF_ParamDef d{};
    d.param_type = PF_Param_GROUP_START;
    in->utils->ansi.strcpy(d.name, "Group");
    add(in, d, 10);

    // Starting again from a zeroed definition keeps flags and union members of the previous
    // parameter from carrying over.
    d = PF_ParamDef{};
    d.param_type = PF_Param_FLOAT_SLIDER;
    in->utils->ansi.strcpy(d.name, "Amount");
    d.u.fs_d.valid_max = d.u.fs_d.slider_max = 100;
    d.u.fs_d.value = d.u.fs_d.dephault = 50;
    // Asks the host for PF_Cmd_USER_CHANGED_PARAM when this slider moves; supervise runs on that
    // command.
    d.flags = PF_ParamFlag_SUPERVISE;
    add(in, d, 11);

    d = PF_ParamDef{};
    d.param_type = PF_Param_CHECKBOX;
    in->utils->ansi.strcpy(d.name, "Invert");
    d.u.bd.value = d.u.bd.dephault = 1;
    d.u.bd.u.nameptr = "";
    add(in, d, 12);

    d = PF_ParamDef{};
    d.param_type = PF_Param_POPUP;
    in->utils->ansi.strcpy(d.name, "Mode");
    d.u.pd.num_choices = 3;
    // Popup values count from 1, so 2 selects B.
    d.u.pd.value = d.u.pd.dephault = 2;
    d.u.pd.u.namesptr = "A|B|C";
    add(in, d, 13);

    d = PF_ParamDef{};
    d.param_type = PF_Param_COLOR;
    in->utils->ansi.strcpy(d.name, "Tint");
    d.u.cd.value = d.u.cd.dephault = PF_Pixel{255, 10, 20, 30};
    add(in, d, 14);

    d = PF_ParamDef{};
    d.param_type = PF_Param_ARBITRARY_DATA;
    in->utils->ansi.strcpy(d.name, "State");
    d.u.arb_d.id = 77;
    // A plain number carried as a pointer and not dereferenced; arbitrary() compares it to see
    // that the host hands it back unchanged.
    d.u.arb_d.refconPV = reinterpret_cast<void*>(static_cast<intptr_t>(kRefcon));
    // The default handle has to exist before the parameter is added. If it cannot be made, set-up
    // ends here with ids 10 to 14 already declared.
    d.u.arb_d.dephault = newState(in, 0);
    if (!d.u.arb_d.dephault) return PF_Err_OUT_OF_MEMORY;
    add(in, d, 15);

    d = PF_ParamDef{};
    d.param_type = PF_Param_NO_DATA;
    in->utils->ansi.strcpy(d.name, "Button");
    d.ui_flags = PF_PUI_CONTROL;
    d.ui_width = 50;
    d.ui_height = 20;
    add(in, d, 16);

    d = PF_ParamDef{};
    d.param_type = PF_Param_LAYER;
    in->utils->ansi.strcpy(d.name, "Background");
    add(in, d, 17);

    d = PF_ParamDef{};
    d.param_type = PF_Param_GROUP_END;
    add(in, d, 18);

    // Ten: the nine parameters declared above plus the host's input layer at index 0.
    out->num_params = kCount;
    return PF_Err_NONE;
}

// Keeps alpha and mirrors each colour about full scale, so 10 becomes 245. The new pixel is built
// in full before it is stored, so in and out may be the same pixel.
PF_Err invert8(void*, A_long, A_long, PF_Pixel* in, PF_Pixel* out) {
    *out = PF_Pixel{in->alpha, A_u_char(255 - in->red), A_u_char(255 - in->green),
                    A_u_char(255 - in->blue)};
    return PF_Err_NONE;
}
// Full scale at this depth is 32768, not 65535: 8192 becomes 24576. Inputs are expected to stay
// within 0 to 32768.
PF_Err invert16(void*, A_long, A_long, PF_Pixel16* in, PF_Pixel16* out) {
    *out = PF_Pixel16{in->alpha, A_u_short(32768 - in->red), A_u_short(32768 - in->green),
                      A_u_short(32768 - in->blue)};
    return PF_Err_NONE;
}
// Nothing is clamped, so a colour above 1 goes negative: 1.5 becomes -0.5.
PF_Err invertF(void*, A_long, A_long, PF_PixelFloat* in, PF_PixelFloat* out) {
    *out = PF_PixelFloat{in->alpha, 1.0f - in->red, 1.0f - in->green, 1.0f - in->blue};
    return PF_Err_NONE;
}

// Inverts src into dst in the world's own depth.
PF_Err invertWorld(PF_InData* in, PF_OutData* out, PF_LayerDef* src, PF_LayerDef* dst) {
    PF_PixelFormat format = PF_PixelFormat_ARGB32;
    PF_WorldSuite2* ws = nullptr;
    PF_Err err = AEFX_AcquireSuite(in, out, kPFWorldSuite, kPFWorldSuiteVersion2,
                                   "Couldn't load kPFWorldSuite.", reinterpret_cast<void**>(&ws));
    // Stored before the early return, so a test can see the code of a refused acquire as well as a
    // success.
    g_seen.lastAcquire = err;
    if (err) return err;
    // The destination alone decides the depth; src must share it, since the pixel callbacks read
    // both worlds as the same type.
    ws->PF_GetPixelFormat(dst, &format);
    if (!g_faults.skipSuiteRelease)
        AEFX_ReleaseSuite(in, out, kPFWorldSuite, kPFWorldSuiteVersion2, nullptr);
    g_seen.renderFormat = format;
    if (format == PF_PixelFormat_ARGB128) {
        PF_iterateFloatSuite1* fs = nullptr;
        if ((err = AEFX_AcquireSuite(in, out, kPFIterateFloatSuite, kPFIterateFloatSuiteVersion1,
                                     nullptr, reinterpret_cast<void**>(&fs))))
            return err;
        // The error is held until the suite has been released, then returned, so a failing
        // iteration does not leave the suite acquired. The null area means the whole world.
        err = fs->iterate(in, 0, dst->height, src, nullptr, nullptr, invertF, dst);
        AEFX_ReleaseSuite(in, out, kPFIterateFloatSuite, kPFIterateFloatSuiteVersion1, nullptr);
        return err;
    }
    if (format == PF_PixelFormat_ARGB64)
        return in->utils->iterate16(in, 0, dst->height, src, nullptr, nullptr, invert16, dst);
    return in->utils->iterate(in, 0, dst->height, src, nullptr, nullptr, invert8, dst);
}

// Runs in a fixed order: count, switches, sequence block, Background check-out, progress and
// abort, then pixels. An error on the way returns before the output is inverted or copied.
PF_Err render(PF_InData* in, PF_OutData* out, PF_ParamDef* params[], PF_LayerDef* output) {
    ++g_seen.renders;
    // Entry has no handler, so this reaches Entry's caller. It is thrown before any handle is
    // locked or layer checked out.
    if (g_faults.throwInRender) throw std::runtime_error("fake render failure");
    if (g_faults.addParamInRender) {
        PF_ParamDef d{};
        // The result of add is ignored, so the render goes on whatever the host answers.
        d.param_type = PF_Param_CHECKBOX;
        add(in, d, 99);
    }
    if (g_faults.releaseUnheldSuite)
        AEFX_ReleaseSuite(in, out, kPFAppSuite, kPFAppSuiteVersion6, nullptr);
    // The later steps still use output, so this switch needs a host that refuses the disposal or
    // keeps the pixels alive.
    if (g_faults.disposeHostWorld) in->utils->dispose_world(in->effect_ref, output);

    auto* seq = static_cast<Sequence*>(lockHandle(in, in->sequence_data));
    if (!seq || seq->magic != kSequenceMagic) return PF_Err_INTERNAL_STRUCT_DAMAGED;
    ++seq->renders;
    unlockHandle(in, in->sequence_data);
    if (g_faults.extraUnlock) unlockHandle(in, in->sequence_data);

    PF_ParamDef background{};
    PF_Err err = in->inter.checkout_param(in->effect_ref, kBackground, in->current_time,
                                          in->time_step, in->time_scale, &background);
    if (err) return err;
    // Checking in straight away means that an early return from progress or abort below leaves
    // nothing checked out.
    if (!g_faults.skipCheckin) in->inter.checkin_param(in->effect_ref, &background);

    if (g_faults.leakWorld) {
        // scratch is a local, so once this block ends the plug-in has nothing left with which to
        // dispose of the world.
        PF_LayerDef scratch{};
        in->utils->new_world(in->effect_ref, 8, 8, PF_NewWorldFlag_CLEAR_PIXELS, &scratch);
    }
    // A non-zero answer from progress or abort is the host's request to stop; it is returned
    // unchanged.
    if ((err = in->inter.progress(in->effect_ref, 1, 2))) return err;
    if ((err = in->inter.abort(in->effect_ref))) return err;

    // Pixels of row 0 run from 0 to width - 1, so index width is the first one beyond. The offset
    // is counted in 8-bit pixels: for a width of 16 it is byte 64, past the row at 8 bits but
    // inside the 128-byte row of a 16-bit world.
    if (g_faults.overrunOutput)
        reinterpret_cast<PF_Pixel*>(output->data)[output->width] = PF_Pixel{1, 2, 3, 4};
    PF_LayerDef* src = &params[0]->u.ld;
    if (params[kInvert]->u.bd.value) return invertWorld(in, out, src, output);
    return in->utils->copy(in->effect_ref, src, output, nullptr, nullptr);
}

// Requests the input for exactly the region the host wants and reports the returned rectangles as
// its own. That suffices because inversion needs no neighbouring pixels. The check-out id 0 must
// be the one smartRender uses.
PF_Err smartPreRender(PF_InData* in, PF_PreRenderExtra* extra) {
    PF_RenderRequest req = extra->input->output_request;
    PF_CheckoutResult result{};
    PF_Err err = extra->cb->checkout_layer(in->effect_ref, 0, 0, &req, in->current_time,
                                           in->time_step, in->time_scale, &result);
    extra->output->result_rect = result.result_rect;
    extra->output->max_result_rect = result.max_result_rect;
    // result_rect is taken over unclipped and may exceed the request; this flag tells the host to
    // expect that.
    extra->output->flags |= PF_RenderOutputFlag_RETURNS_EXTRA_PIXELS;
    return err;
}

// Inverts regardless of the Invert checkbox and does not raise g_seen.renders; a test sees this
// path through renderFormat.
PF_Err smartRender(PF_InData* in, PF_OutData* out, PF_SmartRenderExtra* extra) {
    PF_EffectWorld* input = nullptr;
    PF_EffectWorld* output = nullptr;
    if (PF_Err err = extra->cb->checkout_layer_pixels(in->effect_ref, 0, &input)) return err;
    if (PF_Err err = extra->cb->checkout_output(in->effect_ref, &output)) return err;
    // A missing world counts as nothing to draw, not as an error.
    PF_Err err = (input && output) ? invertWorld(in, out, input, output) : PF_Err_NONE;
    extra->cb->checkin_layer_pixels(in->effect_ref, 0);
    return err;
}

PF_Err arbitrary(PF_InData* in, PF_OutData* out, PF_ArbParamsExtra* extra) {
    // Checked before the union is touched, so a call with a foreign refcon allocates and frees
    // nothing.
    if (extra->refconPV != reinterpret_cast<void*>(static_cast<intptr_t>(kRefcon)))
        return PF_Err_INTERNAL_STRUCT_DAMAGED;
    switch (extra->which_function) {
        case PF_Arbitrary_NEW_FUNC:
            *extra->u.new_func_params.arbPH = newState(in, 0);
            return *extra->u.new_func_params.arbPH ? PF_Err_NONE : PF_Err_OUT_OF_MEMORY;
        case PF_Arbitrary_DISPOSE_FUNC:
            if (extra->u.dispose_func_params.arbH)
                disposeHandle(in, extra->u.dispose_func_params.arbH);
            return PF_Err_NONE;
        case PF_Arbitrary_COPY_FUNC: {
            // A null source reads as 0, so the copy is still a real handle holding 0.
            const A_long v = stateValue(in, extra->u.copy_func_params.src_arbH);
            *extra->u.copy_func_params.dst_arbPH = newState(in, v);
            return *extra->u.copy_func_params.dst_arbPH ? PF_Err_NONE : PF_Err_OUT_OF_MEMORY;
        }
        case PF_Arbitrary_FLAT_SIZE_FUNC:
            *extra->u.flat_size_func_params.flat_data_sizePLu = kFlatSize;
            return PF_Err_NONE;
        case PF_Arbitrary_FLATTEN_FUNC: {
            // Flattening insists on the exact size reported above, while unflattening accepts a
            // longer buffer and ignores the rest.
            if (extra->u.flatten_func_params.buf_sizeLu != kFlatSize)
                return PF_Err_INTERNAL_STRUCT_DAMAGED;
            // Made unsigned so that negative counters split into plain bytes: -2 is written as FF
            // FF FF FE.
            const A_u_long v = A_u_long(stateValue(in, extra->u.flatten_func_params.arbH));
            auto* b = static_cast<uint8_t*>(extra->u.flatten_func_params.flat_dataPV);
            b[0] = uint8_t(v >> 24), b[1] = uint8_t(v >> 16), b[2] = uint8_t(v >> 8),
            b[3] = uint8_t(v);
            return PF_Err_NONE;
        }
        case PF_Arbitrary_UNFLATTEN_FUNC: {
            if (extra->u.unflatten_func_params.buf_sizeLu < kFlatSize) {
                // Short data leaves a message for the user and returns with no handle made.
                AEFX_ReportError(out, "Fake settings have been damaged.");
                return PF_Err_INTERNAL_STRUCT_DAMAGED;
            }
            auto* b = static_cast<const uint8_t*>(extra->u.unflatten_func_params.flat_dataPV);
            // High byte first, the reverse of flattening: 00 00 01 2C gives 300. Each byte is
            // widened before its shift so that a first byte of 0x80 or more does not overflow a
            // signed int.
            const A_long v =
                A_long(A_u_long(b[0]) << 24 | A_u_long(b[1]) << 16 | A_u_long(b[2]) << 8 | b[3]);
            *extra->u.unflatten_func_params.arbPH = newState(in, v);
            return PF_Err_NONE;
        }
        case PF_Arbitrary_INTERP_FUNC: {
            // A counter is not blended: the left key's value holds, whatever the fraction between
            // the keys.
            const A_long v = stateValue(in, extra->u.interp_func_params.left_arbH);
            *extra->u.interp_func_params.interpPH = newState(in, v);
            return PF_Err_NONE;
        }
        // Compares values, not handles: two handles holding 3 are equal, and a null handle equals
        // one holding 0.
        case PF_Arbitrary_COMPARE_FUNC:
            *extra->u.compare_func_params.compareP =
                stateValue(in, extra->u.compare_func_params.a_arbH) ==
                        stateValue(in, extra->u.compare_func_params.b_arbH)
                    ? PF_ArbCompare_EQUAL
                    : PF_ArbCompare_NOT_EQUAL;
            return PF_Err_NONE;
        default:
            return PF_Err_INVALID_CALLBACK;
    }
}

// Strokes a red diagonal across the control's frame. Past the first acquire, every path releases
// the Drawbot suites and marks the event handled, even when no drawing reference was obtained.
PF_Err drawControl(PF_InData* in, PF_OutData* out, PF_EventExtra* e) {
    ++g_seen.draws;
    DRAWBOT_Suites db{};
    if (PF_Err err = AEFX_AcquireDrawbotSuites(in, out, &db)) return err;
    PF_EffectCustomUISuite1* ui = nullptr;
    PF_Err err = AEFX_AcquireSuite(in, out, kPFEffectCustomUISuite, kPFEffectCustomUISuiteVersion1,
                                   nullptr, reinterpret_cast<void**>(&ui));
    DRAWBOT_DrawRef ref = nullptr;
    if (!err) {
        err = ui->PF_GetDrawingReference(e->contextH, &ref);
        AEFX_ReleaseSuite(in, out, kPFEffectCustomUISuite, kPFEffectCustomUISuiteVersion1, nullptr);
    }
    if (!err && ref) {
        DRAWBOT_SupplierRef supplier = nullptr;
        DRAWBOT_SurfaceRef surface = nullptr;
        db.drawbot_suiteP->GetSupplier(ref, &supplier);
        db.drawbot_suiteP->GetSurface(ref, &surface);
        db.surface_suiteP->PushStateStack(surface);
        const DRAWBOT_ColorRGBA red{1, 0, 0, 1};
        DRAWBOT_PenRef pen = nullptr;
        DRAWBOT_PathRef path = nullptr;
        db.supplier_suiteP->NewPen(supplier, &red, 2.0f, &pen);
        db.supplier_suiteP->NewPath(supplier, &path);
        const PF_Rect& f = e->effect_win.current_frame;
        db.path_suiteP->MoveTo(path, float(f.left), float(f.top));
        db.path_suiteP->LineTo(path, float(f.right), float(f.bottom));
        db.surface_suiteP->StrokePath(surface, pen, path);
        // Path and pen were created here and are the plug-in's to release; supplier and surface
        // belong to the host and are left alone.
        db.supplier_suiteP->ReleaseObject(path);
        if (!g_faults.leakDrawObject) db.supplier_suiteP->ReleaseObject(pen);
        if (!g_faults.skipPopState) db.surface_suiteP->PopStateStack(surface);
    }
    AEFX_ReleaseDrawbotSuites(in, out, &db);
    e->evt_out_flags |= PF_EO_HANDLED_EVENT;
    return err;
}

PF_Err event(PF_InData* in, PF_OutData* out, PF_ParamDef* params[], PF_EventExtra* e) {
    switch (e->e_type) {
        case PF_Event_DO_CLICK:
            // Asks the host to follow the click with drag events; continue_refcon travels with
            // them as the stroke's own memory.
            e->u.do_click.send_drag = 1;
            e->u.do_click.continue_refcon[0] = 42;
            e->evt_out_flags |= PF_EO_HANDLED_EVENT;
            return PF_Err_NONE;
        case PF_Event_DRAG:
            ++g_seen.drags;
            // Recorded before the increment, so a host that carries the refcon forward shows 42 at
            // the first drag and 43 at the second.
            g_seen.lastRefcon0 = A_long(e->u.do_click.continue_refcon[0]);
            ++e->u.do_click.continue_refcon[0];
            if (e->u.do_click.last_time) {
                // The stroke is over: keep it in the state and tell the host.
                PF_Handle state = params[kState]->u.arb_d.value;
                if (auto* v = static_cast<A_long*>(lockHandle(in, state))) {
                    // Changes the counter inside the existing handle, once per stroke rather than
                    // once per drag.
                    ++*v;
                    unlockHandle(in, state);
                }
                // The handle itself stays the same, so this flag is what tells the host that its
                // contents changed.
                params[kState]->uu.change_flags = PF_ChangeFlag_CHANGED_VALUE;
                e->cbs.info_draw_text(e->cbs.refcon, "stroke", "done");
            }
            e->evt_out_flags |= PF_EO_HANDLED_EVENT;
            return PF_Err_NONE;
        case PF_Event_DRAW:
            return drawControl(in, out, e);
        default:
            return PF_Err_NONE;
    }
}

// Disables Mode while the changed slider is above 75: 76 disables it, 75 enables it again. The
// value is read as a float slider, which holds because Amount is the one parameter declared with
// the supervise flag.
PF_Err supervise(PF_InData* in, PF_OutData* out, PF_ParamDef* params[],
                 PF_UserChangedParamExtra* extra) {
    ++g_seen.supervised;
    PF_ParamUtilsSuite2* pu = nullptr;
    if (PF_Err err = AEFX_AcquireSuite(in, out, kPFParamUtilsSuite, kPFParamUtilsSuiteVersion2,
                                       nullptr, reinterpret_cast<void**>(&pu)))
        return err;
    PF_ParamDef copy = *params[kMode];
    copy.ui_flags = params[extra->param_index]->u.fs_d.value > 75 ? PF_ParamUIFlags(PF_PUI_DISABLED)
                                                                  : PF_ParamUIFlags(0);
    PF_Err err = pu->PF_UpdateParamUI(in->effect_ref, kMode, &copy);
    AEFX_ReleaseSuite(in, out, kPFParamUtilsSuite, kPFParamUtilsSuiteVersion2, nullptr);
    return err;
}

// Serves set-up and re-set-up alike: an existing block is disposed of and a new one starts with a
// count of 0. The handle goes out through out, and render expects to find it in in->sequence_data.
PF_Err sequenceSetup(PF_InData* in, PF_OutData* out) {
    if (in->sequence_data) disposeHandle(in, in->sequence_data);
    out->sequence_data = newHandle(in, sizeof(Sequence));
    if (!out->sequence_data) return PF_Err_OUT_OF_MEMORY;
    auto* seq = static_cast<Sequence*>(lockHandle(in, out->sequence_data));
    if (!seq) return PF_Err_OUT_OF_MEMORY;
    *seq = Sequence{kSequenceMagic, 0};
    if (!g_faults.leaveLocked) unlockHandle(in, out->sequence_data);
    return PF_Err_NONE;
}

PF_Err sequenceSetdown(PF_InData* in, PF_OutData* out) {
    if (in->sequence_data) disposeHandle(in, in->sequence_data);
    // Clearing both fields keeps the disposed handle from being used again; a repeated set-down
    // finds null and does nothing.
    in->sequence_data = out->sequence_data = nullptr;
    return PF_Err_NONE;
}

PF_Err globalSetup(PF_InData* in, PF_OutData* out) {
    // The About text in Entry spells out the same 1.2.0, so the two change together.
    out->my_version = PF_Version(1, 2, 0, PF_Stage_RELEASE, 0);
    out->out_flags |= PF_OutFlag_CUSTOM_UI | PF_OutFlag_DEEP_COLOR_AWARE;
    out->out_flags2 |= PF_OutFlag2_SUPPORTS_SMART_RENDER | PF_OutFlag2_FLOAT_COLOR_AWARE;
    out->global_data = newHandle(in, sizeof(Globals));
    if (!out->global_data) return PF_Err_OUT_OF_MEMORY;
    if (auto* g = static_cast<Globals*>(lockHandle(in, out->global_data))) {
        *g = Globals{kGlobalsMagic, 0};
        unlockHandle(in, out->global_data);
    }
    if (g_faults.leakHandle) newHandle(in, 123);
    return PF_Err_NONE;
}

PF_Err globalSetdown(PF_InData* in, PF_OutData* out) {
    if (in->global_data) disposeHandle(in, in->global_data);
    in->global_data = out->global_data = nullptr;
    return PF_Err_NONE;
}

}  // namespace

Faults& faults() {
    return g_faults;
}
Seen& seen() {
    return g_seen;
}
// Assigns whole default objects, so a field added later is covered too, and references obtained
// from faults() or seen() stay valid.
void reset() {
    g_faults = Faults{};
    g_seen = Seen{};
}

// Gives 0 for a null handle and for a failed lock, so neither can be told from a stored 0. The
// value is copied out before the unlock, after which the pointer should not be used.
A_long stateValue(PF_InData* in, PF_Handle h) {
    if (!h) return 0;
    const auto* p = static_cast<const A_long*>(lockHandle(in, h));
    const A_long v = p ? *p : 0;
    if (p) unlockHandle(in, h);
    return v;
}

// The type behind extra depends on cmd, so each case casts it for its own handler. Commands not
// listed succeed without doing anything.
PF_Err Entry(PF_Cmd cmd, PF_InData* in, PF_OutData* out, PF_ParamDef* params[], PF_LayerDef* output,
             void* extra) {
    switch (cmd) {
        case PF_Cmd_ABOUT:
            in->utils->ansi.sprintf(out->return_msg, "%s%c%s", "Fake", 13, "Version 1.2.0");
            return PF_Err_NONE;
        case PF_Cmd_GLOBAL_SETUP:
            return globalSetup(in, out);
        case PF_Cmd_GLOBAL_SETDOWN:
            return globalSetdown(in, out);
        case PF_Cmd_PARAMS_SETUP:
            return paramsSetup(in, out);
        case PF_Cmd_SEQUENCE_SETUP:
        case PF_Cmd_SEQUENCE_RESETUP:
            return sequenceSetup(in, out);
        case PF_Cmd_SEQUENCE_FLATTEN:
        case PF_Cmd_SEQUENCE_SETDOWN:
            return sequenceSetdown(in, out);
        case PF_Cmd_RENDER:
            return render(in, out, params, output);
        case PF_Cmd_USER_CHANGED_PARAM:
            return supervise(in, out, params, static_cast<PF_UserChangedParamExtra*>(extra));
        case PF_Cmd_EVENT:
            return event(in, out, params, static_cast<PF_EventExtra*>(extra));
        case PF_Cmd_ARBITRARY_CALLBACK:
            return arbitrary(in, out, static_cast<PF_ArbParamsExtra*>(extra));
        case PF_Cmd_SMART_PRE_RENDER:
            return smartPreRender(in, static_cast<PF_PreRenderExtra*>(extra));
        case PF_Cmd_SMART_RENDER:
            return smartRender(in, out, static_cast<PF_SmartRenderExtra*>(extra));
        default:
            return PF_Err_NONE;
    }
}

}  // namespace fake
