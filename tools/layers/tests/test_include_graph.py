import pathlib
import tempfile
import unittest

from tools.layers import include_graph


def tree(files):
    root = pathlib.Path(tempfile.mkdtemp())
    for name, text in files.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text, encoding="utf-8")
    return root


class IncludeGraphTest(unittest.TestCase):
    def test_sources_join_the_module_of_their_header(self):
        root = tree({
            "core/battle_log.h": '#include "party.h"\n',
            "core/battle_log_files.cpp": '#include "battle_log.h"\n#include "utf8.h"\n',
            "core/party.h": "",
            "core/utf8.h": "",
        })
        graph = include_graph.include_graph(root)
        self.assertEqual(graph["battle_log"], {"party", "utf8"})
        self.assertEqual(include_graph.faults(graph), [])

    def test_faults(self):
        cases = [
            ("upward include", {"core/digits.cpp": '#include "battle_events.h"\n', "core/digits.h": "",
                                "core/battle_events.h": ""},
             ["digits (readers) includes battle_events (text understanding)"]),
            ("cycle within a layer", {"core/region.h": '#include "digits.h"\n', "core/digits.h": "",
                                      "core/digits.cpp": '#include "region.h"\n'},
             ["cycle: digits -> region -> digits"]),
            ("module in no layer", {"core/gadget.h": ""}, ["gadget: in no layer"]),
            ("downward and system includes only", {"core/region.h": '#include <vector>\n#include "image.h"\n',
                                                   "core/image.h": ""}, []),
        ]
        for label, files, expected in cases:
            with self.subTest(label):
                self.assertEqual(include_graph.faults(include_graph.include_graph(tree(files))), expected)

    def test_names_without_a_module_are_stale(self):
        graph = include_graph.include_graph(tree({"core/digits.h": "", "core/region.h": ""}))
        layers = [("readers", ["digits", "capture", "region"]), ("window", ["textures"])]
        self.assertEqual(include_graph.stale_names(graph, layers),
                         ["capture (readers): no such module", "textures (window): no such module"])
        self.assertEqual(include_graph.stale_names(graph, [("readers", ["digits", "region"])]), [])


if __name__ == "__main__":
    unittest.main()
