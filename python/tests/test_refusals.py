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
