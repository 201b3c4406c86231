/*
 * Moves the keyer state between host handles, flat byte buffers and the engine's defaults on
 * behalf of the host's arbitrary-data selectors. ArbitraryCallback picks the selector; unflatten,
 * copy and interpolate first build a default state in the result slot and then overwrite it, so a
 * new handle holds a complete state from the start. A guard object gives that handle back if a
 * later step fails. The byte format and the field comparison come from ArbState.h, and the code
 * here adds the handle sizes, locks and error codes around them.
 */
#include "plugin/ArbData.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "engine/model/fixcoef.h"
#include "framework/HostHandles.h"
#include "plugin/ParamTable.h"

namespace korv {
namespace {

// CreateDefaultArb builds a fixcoef inside raw handle memory and gives that memory back without
// running a destructor. A member that owned memory would leak there, so this stops the build
// instead.
static_assert(std::is_trivially_destructible_v<fixcoef>);

using StateLock = TWS::KorvantaGetAndLockHandle<KORVANTA_ARB_DATA>;

// Sets the flag with OR so that other output flags survive. The message is cut to fit return_msg
// and stays terminated.
void reportDamaged(PF_OutData* out_data, const char* message = kDamagedMessage) {
    out_data->out_flags |= PF_OutFlag_DISPLAY_ERROR_MESSAGE;
    std::snprintf(out_data->return_msg, sizeof out_data->return_msg, "%s", message);
}

bool holdsOneState(PF_InData* in_data, PF_Handle h) {
    return TWS::HostHandleSize(in_data, h) == sizeof(KORVANTA_ARB_DATA);
}

// A handle made for the host that is given up again unless the selector succeeds.
class NewStateHandle {
  public:
    NewStateHandle(PF_InData* in_data, PF_Handle* slot) : in_data_(in_data), slot_(slot) {}
    // Disposes of the handle on each return before keep(), and clears the host's slot so that it
    // doesn't go on naming a handle that is gone. Declare the guard before any StateLock on the
    // same handle: locals are destroyed in reverse order, so the lock ends before the handle is
    // disposed of.
    ~NewStateHandle() {
        if (!kept_ && slot_ != nullptr && *slot_ != nullptr) {
            TWS::DisposeHostHandle(in_data_, *slot_);
            *slot_ = nullptr;
        }
    }
    void keep() { kept_ = true; }

  private:
    PF_InData* in_data_;
    PF_Handle* slot_;
    bool kept_ = false;
};

PF_Err Flatten(PF_InData* in_data, PF_OutData* out_data, const PF_ArbFlattenFuncParams& p) {
    // The size must be exactly the one the flat-size selector reports, 2426 bytes. It is checked
    // first, so a wrong size fails even for a null handle, while a null handle with the right size
    // writes nothing and succeeds.
    if (p.buf_sizeLu != kFlatSize) return PF_Err_INTERNAL_STRUCT_DAMAGED;
    if (p.arbH == nullptr) return PF_Err_NONE;
    if (p.flat_dataPV == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    if (!holdsOneState(in_data, p.arbH)) {
        reportDamaged(out_data, kSaveFailedMessage);
        return PF_Err_INTERNAL_STRUCT_DAMAGED;
    }
    StateLock state(in_data, p.arbH);
    if (!state) return PF_Err_BAD_CALLBACK_PARAM;
    flattenState(*state, static_cast<unsigned char*>(p.flat_dataPV));
    return PF_Err_NONE;
}

PF_Err Unflatten(PF_InData* in_data, PF_OutData* out_data, const PF_ArbUnFlattenFuncParams& p) {
    if (p.arbPH == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    if (const PF_Err err = CreateDefaultArb(in_data, out_data, p.arbPH)) return err;
    NewStateHandle made(in_data, p.arbPH);
    StateLock state(in_data, *p.arbPH);
    if (!state) return PF_Err_BAD_CALLBACK_PARAM;
    const auto* bytes = static_cast<const unsigned char*>(p.flat_dataPV);
    // unflattenState assigns its output only after the size and field checks pass, so a refused
    // buffer can't leave a half-written state. Both 2426 bytes and the older 986 are accepted.
    if (unflattenState(bytes, p.buf_sizeLu, state.get()) != UnflattenStatus::Ok)
        reportDamaged(out_data);  // the state stays the default one
    made.keep();
    return PF_Err_NONE;
}

// New, copy and interpolate: a default state, then (for the last two) a copy into it.
PF_Err CopyIntoNew(PF_InData* in_data, PF_OutData* out_data, PF_Handle source, PF_Handle* result) {
    if (result == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    if (const PF_Err err = CreateDefaultArb(in_data, out_data, result)) return err;
    NewStateHandle made(in_data, result);
    // With a null source CopyArb copies nothing and returns 0, so the result is then a new handle
    // with the default state.
    if (const PF_Err err = CopyArb(in_data, out_data, &source, result)) return err;
    made.keep();
    return PF_Err_NONE;
}

PF_Err Compare(PF_InData* in_data, PF_OutData* out_data, const PF_ArbCompareFuncParams& p) {
    if (p.compareP == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    *p.compareP = PF_ArbCompare_EQUAL;
    // The result was set to equal above, so a null handle on either side compares equal to
    // anything, without an error.
    if (p.a_arbH == nullptr || p.b_arbH == nullptr) return PF_Err_NONE;
    if (!holdsOneState(in_data, p.a_arbH) || !holdsOneState(in_data, p.b_arbH)) {
        *p.compareP = PF_ArbCompare_NOT_EQUAL;
        return PF_Err_INTERNAL_STRUCT_DAMAGED;
    }
    StateLock a(in_data, p.a_arbH);
    StateLock b(in_data, p.b_arbH);
    if (!a || !b) {
        *p.compareP = PF_ArbCompare_NOT_EQUAL;
        return PF_Err_INTERNAL_STRUCT_DAMAGED;
    }
    return CompareArbNoLock(in_data, out_data, a.get(), b.get(), p.compareP);
}

}  // namespace

PF_Err CreateDefaultArb(PF_InData* in_data, PF_OutData*, PF_Handle* result) {
    if (result == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    PF_Handle h = TWS::NewHostHandle(in_data, sizeof(KORVANTA_ARB_DATA));
    if (h == nullptr) return PF_Err_OUT_OF_MEMORY;
    // Set only after the last step, so a failed lock, a failed record allocation and a bad_alloc
    // all reach the same cleanup below. The inner scope ends the lock and the temporary record
    // before the handle is disposed of.
    bool made = false;
    {
        StateLock state(in_data, h);
        // The fresh record lives in a host handle of its own, as every large temporary here.
        TWS::AEHandle record(in_data);
        if (state && record.Init(sizeof(fixcoef)) == PF_Err_NONE) {
            try {
                // Trivially destructible: no destructor needs to run.
                fixcoef* rec = new (record.ptr()) fixcoef{};
                // Must run before makeDefaultState, which copies this record into all three
                // coefficient sets.
                initialize_data(rec);  // may need memory for the engine's models
                makeDefaultState(state.get(), *rec);
                made = true;
            } catch (const std::bad_alloc&) {
            }
        }
    }
    if (!made) {
        TWS::DisposeHostHandle(in_data, h);
        return PF_Err_OUT_OF_MEMORY;
    }
    *result = h;
    return PF_Err_NONE;
}

PF_Err CopyArb(PF_InData* in_data, PF_OutData* out_data, const PF_Handle* source,
               PF_Handle* destination) {
    if (source == nullptr || *source == nullptr) return PF_Err_NONE;
    StateLock from(in_data, *source);
    if (!from) return PF_Err_INTERNAL_STRUCT_DAMAGED;
    if (destination == nullptr || *destination == nullptr) return PF_Err_NONE;
    // Equal sizes plus a source of exactly one state prove that the destination is one state too,
    // which bounds the memcpy below.
    if (TWS::HostHandleSize(in_data, *source) != TWS::HostHandleSize(in_data, *destination) ||
        !holdsOneState(in_data, *source)) {
        reportDamaged(out_data);
        return PF_Err_INTERNAL_STRUCT_DAMAGED;
    }
    StateLock to(in_data, *destination);
    if (!to) return PF_Err_INTERNAL_STRUCT_DAMAGED;
    // Copies the whole record, including the second word and the fourth header word, which the
    // comparison ignores.
    std::memcpy(to.get(), from.get(), sizeof(KORVANTA_ARB_DATA));
    return PF_Err_NONE;
}

// Dereferences all three pointers unchecked, so callers must pass locked, non-null states. A state
// holding a NaN differs even from itself.
PF_Err CompareArbNoLock(PF_InData*, PF_OutData*, const KORVANTA_ARB_DATA* a,
                        const KORVANTA_ARB_DATA* b, PF_ArbCompareResult* result) {
    *result = statesEqual(*a, *b) ? PF_ArbCompare_EQUAL : PF_ArbCompare_NOT_EQUAL;
    return PF_Err_NONE;
}

PF_Err ArbitraryCallback(PF_InData* in_data, PF_OutData* out_data, PF_ArbParamsExtra* extra) {
    if (extra == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    const PF_FunctionSelector which = extra->which_function;
    if (which < PF_Arbitrary_NEW_FUNC || which > PF_Arbitrary_SCAN_FUNC) return PF_Err_NONE;
    if (which <= PF_Arbitrary_COMPARE_FUNC &&
        reinterpret_cast<uintptr_t>(extra->refconPV) != kSelectRefcon)
        return PF_Err_INTERNAL_STRUCT_DAMAGED;

    switch (which) {
        case PF_Arbitrary_NEW_FUNC:
            return CreateDefaultArb(in_data, out_data, extra->u.new_func_params.arbPH);
        case PF_Arbitrary_DISPOSE_FUNC: {
            // Taken by reference so that clearing arbH reaches the host's own record and not a
            // copy.
            PF_ArbDisposeFuncParams& p = extra->u.dispose_func_params;
            TWS::DisposeHostHandle(in_data, p.arbH);
            p.arbH = nullptr;
            return PF_Err_NONE;
        }
        case PF_Arbitrary_COPY_FUNC: {
            const PF_ArbCopyFuncParams& p = extra->u.copy_func_params;
            return CopyIntoNew(in_data, out_data, p.src_arbH, p.dst_arbPH);
        }
        case PF_Arbitrary_FLAT_SIZE_FUNC:
            if (extra->u.flat_size_func_params.flat_data_sizePLu == nullptr)
                return PF_Err_BAD_CALLBACK_PARAM;
            *extra->u.flat_size_func_params.flat_data_sizePLu = kFlatSize;
            return PF_Err_NONE;
        case PF_Arbitrary_FLATTEN_FUNC:
            return Flatten(in_data, out_data, extra->u.flatten_func_params);
        case PF_Arbitrary_UNFLATTEN_FUNC:
            return Unflatten(in_data, out_data, extra->u.unflatten_func_params);
        case PF_Arbitrary_INTERP_FUNC: {
            // The state holds the left keyframe's value until the next keyframe.
            const PF_ArbInterpFuncParams& p = extra->u.interp_func_params;
            return CopyIntoNew(in_data, out_data, p.left_arbH, p.interpPH);
        }
        case PF_Arbitrary_COMPARE_FUNC:
            return Compare(in_data, out_data, extra->u.compare_func_params);
        case PF_Arbitrary_PRINT_SIZE_FUNC:
        case PF_Arbitrary_PRINT_FUNC:
            return PF_Err_INVALID_CALLBACK;
        default:  // scan
            return PF_Err_CANNOT_PARSE_KEYFRAME_TEXT;
    }
}

}  // namespace korv
