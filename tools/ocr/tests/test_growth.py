"""A network grown from a smaller one first reads exactly as the smaller one did, and training only
its new layers leaves the old weights and batch-norm statistics as they were."""

import sys
import unittest
from pathlib import Path

try:
    import torch
except ImportError:   # torch comes with the training set-up only
    torch = None

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))

CLASSES = 40


@unittest.skipUnless(torch, "needs torch (tools/ocr/setup_training.sh)")
class GrowthTest(unittest.TestCase):
    def grown(self, small_arch, arch):
        import model
        torch.manual_seed(5)
        small = model.make_network(small_arch, CLASSES)
        self.settle_norms(small)
        big = model.make_network(arch, CLASSES)
        missing, unexpected = big.load_state_dict(small.state_dict(), strict=False)
        self.assertFalse(unexpected)
        self.assertTrue(missing and all(k.startswith(big.NEW_LAYERS) for k in missing))
        big.start_new_layers_as_identity()
        return small.eval(), big.eval()

    @staticmethod
    def settle_norms(net):
        """Batch-norm statistics that are not the identity, as a trained network's are."""
        with torch.no_grad():
            net.train()
            for _ in range(3):
                net(torch.rand(4, 3, 48, 64))

    def test_a_grown_network_first_reads_as_the_one_it_grew_from(self):
        for small_arch, arch in (("fast160", "fast160d"), ("fast160d", "fast160w")):
            with self.subTest(arch=arch):
                small, big = self.grown(small_arch, arch)
                x = torch.rand(2, 3, 48, 96)
                with torch.no_grad():
                    torch.testing.assert_close(big(x), small(x))

    def test_training_only_new_layers_keeps_the_old_ones(self):
        import train
        _, big = self.grown("fast160d", "fast160w")
        before = {k: v.clone() for k, v in big.state_dict().items()}
        train.freeze_old_layers(big)
        opt = torch.optim.AdamW([p for p in big.parameters() if p.requires_grad], lr=1e-2)
        big.train()
        for _ in range(2):
            loss = big(torch.rand(4, 3, 48, 64)).square().mean()
            opt.zero_grad()
            loss.backward()
            opt.step()
        after = big.state_dict()
        changed = {k for k in before if not torch.equal(before[k], after[k])}
        self.assertTrue(changed, "the new layers did not learn")
        self.assertTrue(all(k.startswith(big.NEW_LAYERS) for k in changed), sorted(changed))


if __name__ == "__main__":
    unittest.main()
