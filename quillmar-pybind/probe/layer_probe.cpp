// A module for the Python tests alone: small callables over the binding
// layer, one per converter, plus a class that shows the layout, the re-entry
// guard and fault conversion. It is built beside quillmar_pybind but kept
// out of its import path.
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "layer/boundary.h"
#include "layer/classes.h"
#include "layer/numpy.h"
#include "types.h"

namespace quillmar::probe {

namespace {

// take_<kind>(value): converts `value` and returns it.
template <typename T, const py::Signature& Sig>
PyObject* take(PyObject*, PyObject* args, PyObject* kwargs) {
    // The value makes a round trip, Python to T and back through to_py, so the result shows what
    // the converter accepted and what it made of it.
    return py::boundary([&] {
        py::Args a(Sig, args, kwargs);
        return py::to_py(a.get<T>("value"));
    });
}

// These signatures sit at namespace scope because take() receives them as reference template
// arguments, which need static storage duration. The parameter must be spelled `value` in each
// text, since that is the name take() asks for.
constexpr py::Signature kTakeU64{"take_u64", "take_u64(value)"};
constexpr py::Signature kTakeU32{"take_u32", "take_u32(value)"};
constexpr py::Signature kTakeU8{"take_u8", "take_u8(value)"};
constexpr py::Signature kTakeI32{"take_i32", "take_i32(value)"};
constexpr py::Signature kTakeFlag{"take_flag", "take_flag(value)"};
constexpr py::Signature kTakeText{"take_text", "take_text(value)"};
constexpr py::Signature kTakeF32{"take_f32", "take_f32(value)"};
constexpr py::Signature kTakeSeq{"take_seq", "take_seq(value)"};
constexpr py::Signature kTakeOpt{"take_opt", "take_opt(value)"};

constexpr py::Signature kTakeList{"take_list", "take_list(value)"};
PyObject* take_list(PyObject*, PyObject* args, PyObject* kwargs) {
    return py::boundary([&] {
        py::Args a(kTakeList, args, kwargs);
        // Unlike take(), this returns only the length: a list of three items gives 3, whatever the
        // items are.
        return py::to_py(a.get<py::ListArg>("value").size());
    });
}

// mixed(a, b=7, c=None, d=False): converts in order; returns (a, b, c, d).
constexpr py::Signature kMixed{"mixed", "mixed(a, b=7, c=None, d=False)"};
PyObject* mixed(PyObject*, PyObject* args, PyObject* kwargs) {
    return py::boundary([&] {
        py::Args a(kMixed, args, kwargs);
        // The reads follow the order of the signature text; misread() below is the counterexample.
        const auto first = a.get<uint64_t>("a");
        // The fallbacks passed to get() repeat the defaults written in the signature text, so the
        // two have to change together. mixed(5) ends up with 5, 7, an empty optional and false.
        const auto second = a.get<int32_t>("b", 7);
        const auto third = a.get<std::optional<std::string>>("c", std::nullopt);
        const auto fourth = a.get<bool>("d", false);
        py::List out;
        out.append(first).append(second).append(third).append(fourth);
        return out.ref();
    });
}

// A reader of parameters in the wrong order: a mistake in a class file.
constexpr py::Signature kMisread{"misread", "misread(a, b, c)"};
PyObject* misread(PyObject*, PyObject* args, PyObject* kwargs) {
    return py::boundary([&] {
        // The read that follows asks for `b` although `a` is the first parameter and has not been
        // read.
        py::Args a(kMisread, args, kwargs);
        (void)a.get<uint64_t>("b");
        return py::none();
    });
}

constexpr py::Signature kZeros{"zeros_f32", "zeros_f32(rows, cols)"};
PyObject* zeros_f32(PyObject*, PyObject* args, PyObject* kwargs) {
    return py::boundary([&] {
        py::Args a(kZeros, args, kwargs);
        const auto rows = a.get<uint32_t>("rows");
        const auto cols = a.get<uint32_t>("cols");
        py::Ref array = py::new_f32_array({rows, cols});
        // With zero rows or zero columns the array has no element 0, so the write must be skipped.
        // The value stored is the float nearest to 0.15, which reads back as about 0.150000006
        // once widened to a double.
        if (rows > 0 && cols > 0) py::f32_data(array.get())[0] = 0.15f;
        return array;
    });
}

// The state of a Counter: a count and a per-seat table.
struct CounterState {
    uint64_t count = 0;
    // The parentheses matter: they select the count-and-value constructor, giving kMaxSeats zeros.
    // Braces would build a two-element vector holding kMaxSeats and 0.
    std::vector<int32_t> seats = std::vector<int32_t>(kMaxSeats, 0);
};

// `label` is converted like a real argument and then dropped; CounterState has no place for it.
constexpr py::Signature kCounterNew{"Counter.__new__", "(start, label=\"x\")"};
PyObject* counter_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    return py::boundary([&] {
        py::Args a(kCounterNew, args, kwargs);
        CounterState state;
        state.count = a.get<uint64_t>("start");
        (void)a.get<std::string>("label", "x");
        // The object is created last, from a finished state, so a failed conversion above leaves
        // no half-built Counter behind.
        return py::create<CounterState>(type, std::move(state));
    });
}

// bump(by=1, callback=None): adds `by`, calling `callback` while it holds the object.
constexpr py::Signature kBump{"Counter.bump", "bump($self, by=1, callback=None)"};
PyObject* counter_bump(PyObject* self, PyObject* args, PyObject* kwargs) {
    return py::boundary([&] {
        py::Args a(kBump, args, kwargs);
        const auto by = a.get<uint64_t>("by", 1);
        const auto callback = a.get<std::optional<py::Ref>>("callback", std::nullopt);
        // The borrow is a named local, so it lasts until the lambda ends and still covers the
        // callback. A callback that reaches for the same Counter therefore meets the re-entry
        // guard.
        auto state = py::borrow_mut<CounterState>(self);
        // The count changes before the callback runs and nothing rolls it back, so a callback that
        // raises leaves the addition in place.
        state->count += by;
        // The callback's result is owned by a temporary Ref, which releases it at the end of the
        // statement.
        if (callback) py::Ref::steal(PyObject_CallNoArgs(callback->get()));
        return py::to_py(state->count);
    });
}

// peek(callback=None): reads the count, calling `callback` while it reads.
constexpr py::Signature kPeek{"Counter.peek", "peek($self, callback=None)"};
PyObject* counter_peek(PyObject* self, PyObject* args, PyObject* kwargs) {
    return py::boundary([&] {
        py::Args a(kPeek, args, kwargs);
        const auto callback = a.get<std::optional<py::Ref>>("callback", std::nullopt);
        // This takes the shared borrow where bump() takes the mutable one, so the two methods
        // exercise both sides of the guard with the same kind of callback.
        auto state = py::borrow<CounterState>(self);
        if (callback) py::Ref::steal(PyObject_CallNoArgs(callback->get()));
        return py::to_py(state->count);
    });
}

// seat(i): the per-seat table entry; an index of 8 or more is an internal fault.
constexpr py::Signature kSeat{"Counter.seat", "seat($self, player_idx)"};
PyObject* counter_seat(PyObject* self, PyObject* args, PyObject* kwargs) {
    return py::boundary([&] {
        py::Args a(kSeat, args, kwargs);
        const auto player_idx = a.get<uint64_t>("player_idx");
        // A mutable borrow is needed although the method looks like a read, because it also raises
        // the count. seat(0) on a Counter started at 5 returns 0 and leaves the count at 6.
        auto state = py::borrow_mut<CounterState>(self);
        state->count += 1;  // a change made before the fault stays
        return py::to_py(at_checked(state->seats, player_idx, "seat"));
    });
}

// fail(kind): "engine" raises an EngineFault, "range" a std::out_of_range.
constexpr py::Signature kFail{"Counter.fail", "fail($self, kind)"};
PyObject* counter_fail(PyObject* self, PyObject* args, PyObject* kwargs) {
    return py::boundary([&] {
        py::Args a(kFail, args, kwargs);
        const auto kind = a.get<std::string>("kind");
        auto state = py::borrow_mut<CounterState>(self);
        if (kind == "engine") fault("a required value is absent");
        // at() checks the index and throws before to_py runs; operator[] would be undefined
        // behaviour here instead of an exception.
        if (kind == "range") return py::to_py(state->seats.at(99));
        // Any other `kind` falls through to here and returns None.
        return py::none();
    });
}

// This has the shape of a C getter: the second parameter is the closure pointer, which is not
// used.
PyObject* counter_count(PyObject* self, void*) {
    return py::boundary([&] {
        const auto state = py::borrow<CounterState>(self);
        return py::to_py(state->count);
    });
}

constexpr py::Method kCounterMethods[] = {
    {kBump, counter_bump, "Add `by` to the count and return it."},
    {kPeek, counter_peek, ""},
    {kSeat, counter_seat, "The per-seat entry."},
    {kFail, counter_fail, "Fail as asked."},
};
constexpr py::Attribute kCounterAttributes[] = {{"count", counter_count, "The count."}};

// Designated initializers must keep the order in which ClassDef declares its members.
const py::ClassDef kCounter{
    .name = "Counter",
    .doc = "A counter for tests.",
    .constructor = &kCounterNew,
    .construct = counter_new,
    .methods = kCounterMethods,
    .attributes = kCounterAttributes,
};

// A class without a constructor, made only by view().
struct ViewState {
    int32_t value = 0;
};
// With neither a constructor nor attributes, Python can hold a View but cannot read its value
// through this definition.
const py::ClassDef kView{.name = "View", .doc = "A view made only by the module."};

constexpr py::Signature kMakeView{"view", "view()"};
PyObject* make_view(PyObject*, PyObject* args, PyObject* kwargs) {
    return py::boundary([&] {
        py::Args a(kMakeView, args, kwargs);
        // No type object is passed, unlike in counter_new(): the class follows from the state
        // type, which init_probe() ties to kView through define_class.
        return py::create(ViewState{42});
    });
}

// read_counter(counter, then=0): an argument that names a class.
constexpr py::Signature kReadCounter{"read_counter", "read_counter(counter, then=0)"};
PyObject* read_counter(PyObject*, PyObject* args, PyObject* kwargs) {
    return py::boundary([&] {
        py::Args a(kReadCounter, args, kwargs);
        // The handle is a named local, so it is held while `then` is converted and until the sum
        // is made. With a count of 5, then=3 gives 8.
        const auto counter = a.get<py::Shared<CounterState>>("counter");
        const auto then = a.get<uint64_t>("then", 0);
        return py::to_py(counter->count + then);
    });
}

// Each take row names its signature twice, once to register the function and once to parse its
// arguments. The two must agree, or the function would parse under another signature than the one
// it is published with.
constexpr py::Function kFunctions[] = {
    {kTakeU64, take<uint64_t, kTakeU64>, ""},
    {kTakeU32, take<uint32_t, kTakeU32>, ""},
    {kTakeU8, take<uint8_t, kTakeU8>, ""},
    {kTakeI32, take<int32_t, kTakeI32>, ""},
    {kTakeFlag, take<bool, kTakeFlag>, ""},
    {kTakeText, take<std::string, kTakeText>, ""},
    {kTakeF32, take<float, kTakeF32>, ""},
    {kTakeSeq, take<std::vector<uint32_t>, kTakeSeq>, ""},
    {kTakeOpt, take<std::optional<uint32_t>, kTakeOpt>, ""},
    {kTakeList, take_list, ""},
    {kMixed, mixed, "Convert four arguments in order."},
    {kMisread, misread, ""},
    {kZeros, zeros_f32, ""},
    {kMakeView, make_view, ""},
    {kReadCounter, read_counter, ""},
};

// The size of 0 means the module keeps no per-module state. The method table is null because
// init_probe() adds the functions itself. The object is not const, since PyModule_Create writes to
// it.
PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "quillmar_layer_probe", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr,
};

py::Ref init_probe() {
    py::Ref module = py::Ref::steal(PyModule_Create(&module_def));
    for (const py::Function& f : kFunctions) {
        // PyModule_AddObjectRef takes its own reference, so the temporary Ref can drop its own
        // afterwards. The temporary string supplies a terminated name and lives until the call
        // returns.
        py::check(PyModule_AddObjectRef(module.get(), std::string(f.signature.name()).c_str(),
                                        py::make_function(module.get(), f).get()));
    }
    py::check(PyModule_AddObjectRef(module.get(), "Counter", py::define_class<CounterState>(kCounter).get()));
    py::check(PyModule_AddObjectRef(module.get(), "View", py::define_class<ViewState>(kView).get()));
    py::check(PyModule_AddObjectRef(module.get(), "InternalFault", py::internal_fault_type()));
    return module;
}

}  // namespace

}  // namespace quillmar::probe

// The import system looks for PyInit_ followed by the module name, so this name has to change
// together with the one in module_def.
PyMODINIT_FUNC PyInit_quillmar_layer_probe() {
    return quillmar::py::boundary([] { return quillmar::probe::init_probe(); });
}
