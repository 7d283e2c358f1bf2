"""No refusal speaks the library's internals: every bad argument a user can
give is refused with a message that names the argument (or the row), never
with the text of a broken internal precondition."""

import numpy as np
import pytest

import railmeas
from conftest import rail_side

SQUARE = np.array([[0.0, 0.0], [1.0, 0.0], [1.0, 1.0], [0.0, 1.0], [0.0, 0.0]])
PIECES = np.array([[0.0, 0.0, 1.0, 0.0], [1.0, 0.0, 1.0, 1.0]])


@pytest.mark.parametrize(
    "call,named",
    [
        (lambda: railmeas.range_filter(np.zeros(3), 100.0, -100.0), "low"),
        (lambda: railmeas.range_filter(np.zeros(3), 0.0, np.nan), "low"),
        (lambda: railmeas.median_filter(np.zeros(3), 0), "window"),
        (lambda: railmeas.average_filter(np.zeros(3), 0), "window"),
        (lambda: railmeas.filter_stagger(np.zeros(3), median_window=2), "median_window"),
        (lambda: railmeas.filter_height(np.zeros(3), minimum_distance=np.inf), "minimum_distance"),
        (lambda: railmeas.segment(np.where(PIECES == 1.0, np.nan, PIECES)), "lines"),
        (lambda: railmeas.segment(PIECES, glue_distance=-1.0), "glue_distance"),
        (lambda: railmeas.distances(SQUARE, SQUARE, center=(np.nan, 0.0)), "center"),
        (lambda: railmeas.distances(SQUARE, SQUARE, engine="window", window=0), "window"),
        (lambda: railmeas.distances(SQUARE, SQUARE, parts=0), "parts"),
        (lambda: railmeas.wear(rail_side(), "right", wear_window=-1.0), "wear_window"),
        (lambda: railmeas.wear(rail_side(), "right", face_z1=0.3, face_z2=0.2), "face_z1"),
        (lambda: railmeas.wear_many(rail_side()[None], "left", center_window=-1.0), "center_window"),
    ],
)
def test_refusal_names_the_argument_not_an_internal_check(call, named):
    with pytest.raises(ValueError) as refused:
        call()
    message = str(refused.value)
    assert message.startswith(named), message
    assert "Expression" not in message and ".cpp" not in message and ".h " not in message, message


@pytest.mark.parametrize(
    "call,message",
    [
        (lambda: railmeas.filter_height(np.zeros(3), threads=2.5), "^threads: expected an integer, got float$"),
        (lambda: railmeas.filter_height(np.zeros(3), median_window=2.5), "^median_window: expected int, got float$"),
        (lambda: railmeas.filter_stagger(np.zeros(3), maximum_distance="5"), "^maximum_distance: expected float, got str$"),
        (lambda: railmeas.median_filter(np.zeros(3), "3"), "^window: expected int, got str$"),
        (lambda: railmeas.wear(rail_side(), "right", edge_tolerance="1"), "^edge_tolerance: expected a number, got str$"),
        (lambda: railmeas.wear(rail_side(), "right", unit=1), "^unit: expected str, got int$"),
        (lambda: railmeas.wear_many(rail_side()[None], "right", threads="2"), "^threads: expected an integer, got str$"),
        (lambda: railmeas.distances(SQUARE, SQUARE, parts=1.0), "^parts: expected an integer, got float$"),
        (lambda: railmeas.distances(SQUARE, SQUARE, window=True), "^window: expected an integer, got bool$"),
        (lambda: railmeas.distances(SQUARE, SQUARE, engine=1), "^engine: expected a str, got int$"),
        (lambda: railmeas.segment(PIECES, glue_distance=None), "^glue_distance: expected float, got NoneType$"),
        (lambda: railmeas.findings(np.zeros(3), stagger_limit="1"), "^stagger_limit: expected float or None, got str$"),
    ],
)
def test_a_wrong_type_is_a_type_error_naming_the_argument(call, message):
    with pytest.raises(TypeError, match=message):
        call()


def test_a_window_with_another_engine_is_refused_and_alone_chooses_the_window_engine():
    points = SQUARE * 0.5 + 0.25
    for engine in ("exact", "brute", "auto"):
        with pytest.raises(ValueError, match=f"^window: .*cannot go with engine='{engine}'"):
            railmeas.distances(SQUARE, points, engine=engine, window=5)
    alone, _ = railmeas.distances(SQUARE, points, window=3)
    windowed, _ = railmeas.distances(SQUARE, points, engine="window", window=3)
    assert alone.tobytes() == windowed.tobytes()


@pytest.mark.parametrize(
    "unit,message",
    [("", "^unit: the unit is empty"), ("mm\n", "^unit: 'mm\\\\x0a' holds a control character"),
     ("m\x85", "holds a control character")],
)
def test_findings_refuse_a_unit_the_tool_refuses(unit, message):
    with pytest.raises(ValueError, match=message):
        railmeas.findings(np.zeros(10), stagger_limit=1.0, unit=unit)
