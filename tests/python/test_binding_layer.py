"""The binding layer, driven through the test-only probe module: argument
matching, converters, the re-entry guard, fault conversion and class layout."""
import numpy as np
import pytest


class Index:
    def __init__(self, v):
        self.v = v

    def __index__(self):
        return self.v


# --- argument matching -------------------------------------------------------

@pytest.mark.parametrize("call, message", [
    (lambda p: p.mixed(), "mixed() missing 1 required positional argument: 'a'"),
    (lambda p: p.zeros_f32(), "zeros_f32() missing 2 required positional arguments: 'rows' and 'cols'"),
    (lambda p: p.misread(), "misread() missing 3 required positional arguments: 'a', 'b', and 'c'"),
    (lambda p: p.misread(c=1), "misread() missing 2 required positional arguments: 'a' and 'b'"),
    (lambda p: p.mixed(1, 2, None, False, 5), "mixed() takes from 1 to 4 positional arguments but 5 were given"),
    (lambda p: p.take_u64(1, 2), "take_u64() takes 1 positional argument but 2 were given"),
    (lambda p: p.view(1), "view() takes 0 positional arguments but 1 was given"),
    (lambda p: p.mixed(1, e=2), "mixed() got an unexpected keyword argument 'e'"),
    (lambda p: p.mixed(1, a=2), "mixed() got multiple values for argument 'a'"),
    (lambda p: p.Counter(), "Counter.__new__() missing 1 required positional argument: 'start'"),
    (lambda p: p.Counter(1).bump(1, None, 3), "Counter.bump() takes from 0 to 2 positional arguments but 3 were given"),
])
def test_arity_errors_use_interpreter_wording(probe, call, message):
    with pytest.raises(TypeError) as e:
        call(probe)
    assert str(e.value) == message


def test_every_parameter_by_position_or_keyword(probe):
    assert probe.mixed(1) == [1, 7, None, False]
    assert probe.mixed(1, 2, "c", True) == [1, 2, "c", True]
    assert probe.mixed(d=True, a=3, c="z") == [3, 7, "z", True]
    assert probe.Counter(start=5, label="y").count == 5
    assert probe.Counter(2).bump(by=3) == 5


def test_keyword_keys_must_be_strings(probe):
    with pytest.raises(TypeError, match="keywords must be strings"):
        probe.mixed(1, **{1: 2})


def test_first_bad_argument_is_reported(probe):
    with pytest.raises(TypeError, match=r"^argument 'a': "):
        probe.mixed(1.5, "not an int", 3, 4)
    with pytest.raises(TypeError, match=r"^argument 'c': "):
        probe.mixed(1, 2, 3, 4)


def test_reading_out_of_signature_order_is_an_internal_fault(probe):
    with pytest.raises(BaseException) as e:
        probe.misread(1, 2, 3)
    assert type(e.value) is probe.InternalFault
    assert "out of signature order" in str(e.value)


# --- converters --------------------------------------------------------------

def test_integers_take_int_or_index_never_float(probe):
    assert probe.take_u64(7) == 7
    assert probe.take_u64(Index(9)) == 9
    assert probe.take_u64(np.int64(4)) == 4
    assert probe.take_u64(2**64 - 1) == 2**64 - 1
    assert probe.take_i32(-2**31) == -2**31
    with pytest.raises(TypeError) as e:
        probe.take_u64(1.0)
    assert str(e.value) == "argument 'value': 'float' object cannot be interpreted as an integer"
    with pytest.raises(TypeError, match=r"^argument 'value': 'str' object cannot be interpreted"):
        probe.take_i32("3")


@pytest.mark.parametrize("take, value", [
    ("take_u64", -1), ("take_u64", 2**64), ("take_u32", 2**32), ("take_u32", -1), ("take_u8", 256),
    ("take_i32", 2**31), ("take_i32", -2**31 - 1), ("take_i32", 2**70), ("take_u64", Index(-1)),
])
def test_out_of_range_integers_raise_overflow_error_unprefixed(probe, take, value):
    with pytest.raises(OverflowError) as e:
        getattr(probe, take)(value)
    assert "argument" not in str(e.value)


def test_flags_take_only_bools(probe):
    assert probe.take_flag(True) is True
    assert probe.take_flag(False) is False
    assert probe.take_flag(np.bool_(True)) is True
    assert probe.take_flag(np.array([False])[0]) is False
    for bad in (1, 0, None, "True", np.int64(1)):
        with pytest.raises(TypeError, match=r"^argument 'value': .* cannot be converted to 'bool'"):
            probe.take_flag(bad)


def test_text_only_from_str(probe):
    assert probe.take_text("héllo") == "héllo"
    with pytest.raises(TypeError, match=r"^argument 'value': 'bytes' object cannot be converted to 'str'"):
        probe.take_text(b"x")
    assert probe.take_text("a\ud800") == "a\\ud800"  # a lone surrogate keeps its escape


def test_floats_are_narrowed_to_32_bits(probe):
    assert probe.take_f32(0.15) == 0.15000000596046448
    assert probe.take_f32(3) == 3.0
    assert probe.take_f32(1e300) == float("inf")
    assert probe.take_f32(-1e300) == float("-inf")
    with pytest.raises(TypeError, match=r"^argument 'value': "):
        probe.take_f32("1.0")


def test_sequences_accept_any_sequence_but_a_str(probe):
    assert probe.take_seq([1, 2]) == [1, 2]
    assert probe.take_seq((3,)) == [3]
    assert probe.take_seq(range(3)) == [0, 1, 2]
    assert probe.take_seq(np.array([4, 5])) == [4, 5]
    with pytest.raises(TypeError) as e:
        probe.take_seq("12")
    assert str(e.value) == "argument 'value': 'str' object cannot be converted to 'Sequence'"
    for bad in ({1, 2}, {1: 2}, 5):
        with pytest.raises(TypeError, match=r"^argument 'value': "):
            probe.take_seq(bad)
    with pytest.raises(TypeError, match=r"^argument 'value': 'float' object"):
        probe.take_seq([1, 2.5])
    with pytest.raises(OverflowError):
        probe.take_seq([1, -1])


def test_list_only_parameters(probe):
    assert probe.take_list([1, 2, 3]) == 3
    with pytest.raises(TypeError) as e:
        probe.take_list((1,))
    assert str(e.value) == "argument 'value': 'tuple' object cannot be converted to 'list'"


def test_optional_values(probe):
    assert probe.take_opt(None) is None
    assert probe.take_opt(3) == 3
    with pytest.raises(TypeError, match=r"^argument 'value': "):
        probe.take_opt("3")


def test_class_arguments_accept_instances_and_subclasses(probe):
    class Sub(probe.Counter):
        pass

    assert probe.read_counter(probe.Counter(4)) == 4
    assert probe.read_counter(Sub(6), then=1) == 7
    assert isinstance(Sub(1), probe.Counter)
    with pytest.raises(TypeError) as e:
        probe.read_counter(probe.view())
    assert str(e.value) == "argument 'counter': 'View' object cannot be converted to 'Counter'"


# --- re-entry guard ----------------------------------------------------------

def test_change_while_in_use_raises_already_borrowed(probe):
    c = probe.Counter(0)
    seen = []

    def reenter(call):
        try:
            call()
        except RuntimeError as e:
            seen.append(str(e))

    c.bump(callback=lambda: reenter(lambda: c.bump()))   # change during a change
    c.peek(callback=lambda: reenter(lambda: c.bump()))   # change during a read
    c.bump(callback=lambda: reenter(lambda: c.peek()))   # read during a change
    c.bump(callback=lambda: reenter(lambda: c.count))    # attribute read during a change
    assert seen == ["Already borrowed", "Already borrowed", "Already mutably borrowed", "Already mutably borrowed"]
    assert c.peek(callback=lambda: seen.append(c.peek())) == 3  # reads share the object
    assert seen[-1] == 3
    assert c.bump() == 4  # every guard was released


def test_guard_is_released_when_the_call_fails(probe):
    c = probe.Counter(0)

    def boom():
        raise KeyError("from the callback")

    with pytest.raises(KeyError):
        c.bump(callback=boom)
    assert c.bump() == 2


# --- internal faults ---------------------------------------------------------

@pytest.mark.parametrize("call", [
    lambda c: c.fail("engine"),
    lambda c: c.fail("range"),
    lambda c: c.seat(8),
    lambda c: c.seat(2**64 - 1),
])
def test_internal_fault_is_not_an_exception(probe, call):
    c = probe.Counter(0)
    caught = None
    try:
        try:
            call(c)
        except Exception:  # must not catch it
            pytest.fail("InternalFault was caught by except Exception")
    except BaseException as e:
        caught = e
    assert type(caught) is probe.InternalFault
    assert probe.InternalFault.__bases__ == (BaseException,)
    # The object stays usable.
    assert c.bump() >= 1
    assert c.seat(7) == 0


def test_internal_fault_carries_the_description(probe):
    c = probe.Counter(0)
    with pytest.raises(probe.InternalFault, match="^seat index out of range$"):
        c.seat(8)
    with pytest.raises(probe.InternalFault, match="^a required value is absent$"):
        c.fail("engine")
    assert c.count == 1  # what the failed call changed before the fault stays


# --- class layout ------------------------------------------------------------

def test_class_signature_doc_and_module(probe):
    C = probe.Counter
    assert C.__module__ == "builtins"
    assert C.__qualname__ == "Counter"
    assert C.__text_signature__ == '(start, label="x")'
    assert C.__doc__ == "A counter for tests."
    assert C.bump.__text_signature__ == "($self, by=1, callback=None)"
    assert C.bump.__doc__ == "Add `by` to the count and return it."
    assert C.peek.__doc__ is None
    assert C.count.__doc__ == "The count."


def test_class_without_constructor(probe):
    V = probe.View
    assert V.__module__ == "builtins"
    assert V.__text_signature__ is None
    assert V.__doc__ == "A view made only by the module."
    with pytest.raises(TypeError):
        V()
    assert type(probe.view()) is V


def test_attributes_are_read_only(probe):
    c = probe.Counter(1)
    with pytest.raises(AttributeError):
        c.count = 3
    assert c.count == 1


# --- arrays ------------------------------------------------------------------

def test_float32_arrays(probe):
    a = probe.zeros_f32(3, 4)
    assert a.dtype == np.float32 and a.shape == (3, 4) and a.flags.c_contiguous and a.flags.writeable
    assert a[0, 0] == np.float32(0.15)
    assert not a.ravel()[1:].any()
    assert probe.zeros_f32(0, 5).shape == (0, 5)


def test_subclass_instances_are_collected(probe):
    import gc
    import weakref

    class Sub(probe.Counter):
        pass

    s = Sub(3)
    s.me = s  # a cycle through the subclass's __dict__
    alive = weakref.ref(s)
    del s
    gc.collect()
    assert alive() is None


# --- whole texts in messages -------------------------------------------------

@pytest.mark.parametrize("key", ["\ud800", "a\0b", "\0", "e\n", "it's"], ids=ascii)
def test_unexpected_keyword_names_are_shown_by_repr(probe, key):
    for qualname, call in [("mixed", lambda: probe.mixed(1, **{key: 2})),
                           ("Counter.__new__", lambda: probe.Counter(1, **{key: 2})),
                           ("Counter.bump", lambda: probe.Counter(1).bump(**{key: 2}))]:
        with pytest.raises(TypeError) as e:
            call()
        assert str(e.value) == f"{qualname}() got an unexpected keyword argument {key!r}"


def test_conversion_messages_keep_a_nul(probe):
    class Odd:
        def __index__(self):
            raise TypeError("before\0after")

    with pytest.raises(TypeError) as e:
        probe.take_u64(Odd())
    assert str(e.value) == "argument 'value': before\0after"
