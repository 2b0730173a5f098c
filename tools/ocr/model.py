"""The text-line recognition network: convolutions with hard-swish activations that fold the 48-pixel
line height into one row of 80 columns, a few 1-D convolutions along the line for context, and a
per-column classifier over the characters that training texts contain.

Convolutions only: on a CPU they train several times faster than a recurrent layer of the same
reach. The 80 feature columns (4 input columns each) are spread over 160 output steps before the
classifier: a long message line is squeezed to about 11 columns per syllable, and the space between
two words to 2 or 3 columns, which one step of 4 columns could not hold apart from its neighbours.
"""

import torch
from torch import nn

FEATURES = 192


def conv_bn(cin, cout, kernel=3, stride=1, padding=1):
    return nn.Sequential(nn.Conv2d(cin, cout, kernel, stride, padding, bias=False),
                         nn.BatchNorm2d(cout), nn.Hardswish())


class SequenceBlock(nn.Module):
    def __init__(self, width, kernel=5):
        super().__init__()
        self.conv = nn.Conv1d(width, width, kernel, 1, kernel // 2, bias=False)
        self.norm = nn.BatchNorm1d(width)
        self.act = nn.Hardswish()

    def forward(self, x):
        return x + self.act(self.norm(self.conv(x)))


class Upsample(nn.Module):
    """Twice as many steps: a convolution gives each step the features of two, which are then laid
    side by side (a transposed convolution does the same but is several times slower on a CPU).
    It starts as a plain repeat of each step."""

    def __init__(self, width):
        super().__init__()
        self.spread = nn.Conv1d(width, 2 * width, 3, 1, 1, bias=False)

    def start_as_repeat(self):
        width = self.spread.in_channels
        with torch.no_grad():
            self.spread.weight.zero_()
            for c in range(width):
                self.spread.weight[c, c, 1] = 1.0
                self.spread.weight[width + c, c, 1] = 1.0

    def forward(self, x):
        n, c, t = x.shape
        y = self.spread(x).reshape(n, 2, c, t)          # even steps, odd steps
        return y.permute(0, 2, 3, 1).reshape(n, c, 2 * t)


class LineRecognizer(nn.Module):
    """[N, 3, 48, W] -> logits [N, W / 2, classes]."""

    def __init__(self, classes):
        super().__init__()
        self.body = nn.Sequential(
            conv_bn(3, 24, stride=2),             # 24 x W/2
            conv_bn(24, 48, stride=2),            # 12 x W/4
            conv_bn(48, 64),
            conv_bn(64, 96, stride=(2, 1)),       # 6 x W/4
            conv_bn(96, 96),
            conv_bn(96, 160, stride=(2, 1)),      # 3 x W/4
            conv_bn(160, FEATURES, kernel=(3, 1), padding=0),   # 1 x W/4
        )
        self.context = nn.Sequential(*[SequenceBlock(FEATURES) for _ in range(2)])
        self.upsample = Upsample(FEATURES)
        self.fine = SequenceBlock(FEATURES)
        self.dropout = nn.Dropout(0.1)
        self.head = nn.Linear(FEATURES, classes)

    def start_new_layers_as_identity(self):
        """For weights trained before the upsampling existed: the network then gives the same scores
        as before, each step twice, and training goes on from there."""
        self.upsample.start_as_repeat()
        nn.init.zeros_(self.fine.norm.weight)

    def forward(self, x):
        f = self.context(self.body(x).squeeze(2))   # N, C, W/4
        f = self.fine(self.upsample(f))             # N, C, W/2
        # One contiguous matrix product for the head; a strided one is several times slower on a CPU.
        f = self.dropout(f.transpose(1, 2).contiguous())
        return self.head(f)


class FullClassRecognizer(nn.Module):
    """The trained network with its classes spread over the program's 11,947: class 0 the blank,
    1..11,945 the dictionary, 11,946 the space. Classes never trained get probability zero.

    The softmax runs over the trained classes only: the same values as a softmax over all 11,947
    scores with the untrained ones far below the rest. The dictionary lists the trained characters
    first (make_dict.py), so the blank and the characters are the first block of program classes and
    the space the last class: the scores are that block, zeros, then the space. Writing them into
    scattered program classes instead took a third of a line's time on a CPU, a softmax over the
    full width or gathering 11,947 values per step more."""

    def __init__(self, net, program_class, classes):
        super().__init__()
        trained = program_class.numel()
        block = list(range(trained - 1)) + [classes - 1]
        assert program_class.tolist() == block, \
            "the dictionary must list the trained characters first (tools/ocr/make_dict.py)"
        self.net = net
        self.untrained = classes - trained

    def forward(self, x):
        probabilities = torch.softmax(self.net(x), dim=-1)
        n, steps, _ = probabilities.shape
        zeros = probabilities.new_zeros(n, steps, self.untrained)
        return torch.cat([probabilities[..., :-1], zeros, probabilities[..., -1:]], dim=-1)


# --- the fast network ------------------------------------------------------------------------------

def separable(cin, cout, stride=1, kernel=3):
    """A depthwise convolution followed by a pointwise one: a fraction of a full convolution's work."""
    return nn.Sequential(
        nn.Conv2d(cin, cin, kernel, stride, kernel // 2, groups=cin, bias=False),
        nn.BatchNorm2d(cin), nn.Hardswish(),
        nn.Conv2d(cin, cout, 1, bias=False), nn.BatchNorm2d(cout), nn.Hardswish())


class SeparableSequenceBlock(nn.Module):
    """Residual context along the line: a wide depthwise 1-D convolution, then a pointwise one."""

    def __init__(self, width, kernel=7):
        super().__init__()
        self.depthwise = nn.Conv1d(width, width, kernel, 1, kernel // 2, groups=width, bias=False)
        self.pointwise = nn.Conv1d(width, width, 1, bias=False)
        self.norm = nn.BatchNorm1d(width)
        self.act = nn.Hardswish()

    def forward(self, x):
        return x + self.act(self.norm(self.pointwise(self.depthwise(x))))


class FastLineRecognizer(nn.Module):
    """[N, 3, 48, W] -> logits [N, W / 4, classes], a fraction of LineRecognizer's work.

    Depthwise-separable convolutions fold the 48 rows into one row of W / 4 columns; context along
    the line comes from wide depthwise 1-D convolutions. One output step per 4 input columns: every
    step's scores cost the program time over all 11,947 classes (writing, then decoding them), which
    with twice the steps alone took most of the time allowed for a line. The classifier reads a
    narrower feature (`head_width`): scoring every step against every trained character is the
    largest single piece of work."""

    def __init__(self, classes, widths=(32, 64, 128, 192), head_width=128, context=3):
        super().__init__()
        a, b, c, d = widths
        self.body = nn.Sequential(
            conv_bn(3, a, stride=2),                           # 24 x W/2
            separable(a, b, stride=2),                         # 12 x W/4
            separable(b, b),
            separable(b, c, stride=(2, 1)),                    # 6 x W/4
            separable(c, c),
            separable(c, d, stride=(2, 1)),                    # 3 x W/4
            nn.Conv2d(d, d, (3, 1), groups=d, bias=False),     # 1 x W/4
            nn.BatchNorm2d(d), nn.Hardswish(),
        )
        self.context = nn.Sequential(*[SeparableSequenceBlock(d) for _ in range(context)])
        self.narrow = nn.Sequential(nn.Conv1d(d, head_width, 1, bias=False), nn.BatchNorm1d(head_width),
                                    nn.Hardswish())
        self.dropout = nn.Dropout(0.1)
        self.head = nn.Linear(head_width, classes)

    def columns(self, x):
        """The folded line: N, features, W/4."""
        return self.body(x).squeeze(2)

    def forward(self, x):
        f = self.narrow(self.context(self.columns(x)))    # N, head_width, W/4
        f = self.dropout(f.transpose(1, 2).contiguous())
        return self.head(f)


class DepthwiseUpsample(nn.Module):
    """Twice as many steps at next to no cost: each feature gives two values per step through its own
    small kernels, laid side by side. It starts as a plain repeat of each step."""

    def __init__(self, width):
        super().__init__()
        self.spread = nn.Conv1d(width, 2 * width, 3, 1, 1, groups=width, bias=False)

    def start_as_repeat(self):
        with torch.no_grad():
            self.spread.weight.zero_()
            self.spread.weight[:, 0, 1] = 1.0

    def forward(self, x):
        n, c, t = x.shape
        y = self.spread(x).reshape(n, c, 2, t)          # per feature: even steps, odd steps
        return y.permute(0, 1, 3, 2).reshape(n, c, 2 * t)


class FastFineRecognizer(FastLineRecognizer):
    """The fast network with two output steps per 4 input columns ([N, 3, 48, W] -> [N, W / 2,
    classes]): the space between two words of a squeezed line is 2 or 3 columns, which one step of 4
    columns holds apart from its neighbours only with difficulty; with 80 steps most wrong lines
    were missing spaces. The narrowed features are spread over twice the steps and one more
    context block runs at the finer steps. It grows from trained "fast" weights: the new layers
    start as a repeat of each step and an identity, so it first reads exactly as they do."""

    NEW_LAYERS = ("upsample.", "fine.")    # the layers that weights of the smaller network lack

    def __init__(self, classes, head_width=128):
        super().__init__(classes, head_width=head_width)
        self.upsample = DepthwiseUpsample(head_width)
        self.fine = SeparableSequenceBlock(head_width)

    def start_new_layers_as_identity(self):
        self.upsample.start_as_repeat()
        nn.init.zeros_(self.fine.norm.weight)

    def forward(self, x):
        f = self.narrow(self.context(self.columns(x)))    # N, head_width, W/4
        f = self.fine(self.upsample(f))                   # N, head_width, W/2
        f = self.dropout(f.transpose(1, 2).contiguous())
        return self.head(f)


def start_at_zero(norm):
    """A normalisation that gives zeros, so that the residual block it ends is an identity."""
    nn.init.zeros_(norm.weight)
    nn.init.zeros_(norm.bias)


class ResidualSeparable(nn.Module):
    """More work at one resolution: a separable convolution added to its input. Its last
    normalisation can start at zero, which makes the block an identity."""

    def __init__(self, width):
        super().__init__()
        self.depthwise = nn.Conv2d(width, width, 3, 1, 1, groups=width, bias=False)
        self.norm = nn.BatchNorm2d(width)
        self.act = nn.Hardswish()
        self.pointwise = nn.Conv2d(width, width, 1, bias=False)
        self.out_norm = nn.BatchNorm2d(width)

    def start_as_identity(self):
        start_at_zero(self.out_norm)

    def forward(self, x):
        return x + self.out_norm(self.pointwise(self.act(self.norm(self.depthwise(x)))))


class FastDeepRecognizer(FastFineRecognizer):
    """The 160-step fast network with one more block at each of the body's first three resolutions
    (24, 12 and 6 rows): the fast body reaches its folded row after six layers, and the letters it
    confuses most on a squeezed line differ by one short stroke (주 and 준, 우 and 유, 서 and 셔). It
    grows from trained "fast160" weights: the new blocks start as an identity."""

    NEW_LAYERS = ("deeper.",)
    AFTER_BODY_LAYER = {0: 0, 2: 1, 4: 2}    # body layer -> the block that follows it

    def __init__(self, classes, widths=(32, 64, 128)):
        super().__init__(classes)
        self.deeper = nn.ModuleList(ResidualSeparable(w) for w in widths)

    def start_new_layers_as_identity(self):
        for block in self.deeper:
            block.start_as_identity()

    def columns(self, x):
        for i, layer in enumerate(self.body):
            x = layer(x)
            if i in self.AFTER_BODY_LAYER:
                x = self.deeper[self.AFTER_BODY_LAYER[i]](x)
        return x.squeeze(2)


class ExpandedResidual(nn.Module):
    """A block that holds more features than its input: widened by a pointwise convolution, a
    depthwise one over the wide features, narrowed again and added to the input. Its last
    normalisation can start at zero, which makes the block an identity."""

    def __init__(self, width, wide):
        super().__init__()
        self.widen = nn.Sequential(nn.Conv2d(width, wide, 1, bias=False), nn.BatchNorm2d(wide), nn.Hardswish())
        self.depthwise = nn.Sequential(nn.Conv2d(wide, wide, 3, 1, 1, groups=wide, bias=False),
                                       nn.BatchNorm2d(wide), nn.Hardswish())
        self.narrow = nn.Conv2d(wide, width, 1, bias=False)
        self.out_norm = nn.BatchNorm2d(width)

    def start_as_identity(self):
        start_at_zero(self.out_norm)

    def forward(self, x):
        return x + self.out_norm(self.narrow(self.depthwise(self.widen(x))))


class FastWideRecognizer(FastDeepRecognizer):
    """The deeper fast network with more room for faces: a widened block at 6 rows, a residual
    block at 3 rows and one more context block along the line; a line reads in about 1.2 times the
    deeper network's time. It grows from trained "fast160d" weights: the new layers start as an identity."""

    NEW_LAYERS = ("wider.",)
    AFTER_BODY_LAYER_WIDE = {4: 0, 5: 1}    # body layer -> the new block that follows it

    def __init__(self, classes):
        super().__init__(classes)
        self.wider = nn.ModuleList([ExpandedResidual(128, 192), ResidualSeparable(192),
                                    SeparableSequenceBlock(192)])

    def start_new_layers_as_identity(self):
        self.wider[0].start_as_identity()
        self.wider[1].start_as_identity()
        start_at_zero(self.wider[2].norm)

    def columns(self, x):
        for i, layer in enumerate(self.body):
            x = layer(x)
            if i in self.AFTER_BODY_LAYER:
                x = self.deeper[self.AFTER_BODY_LAYER[i]](x)
            if i in self.AFTER_BODY_LAYER_WIDE:
                x = self.wider[self.AFTER_BODY_LAYER_WIDE[i]](x)
        return self.wider[2](x.squeeze(2))


ARCHITECTURES = {"line": LineRecognizer, "fast": FastLineRecognizer, "fast160": FastFineRecognizer,
                 "fast160d": FastDeepRecognizer, "fast160w": FastWideRecognizer}

# A network that can start from another's trained weights (its new layers begin as an identity).
GROWS_FROM = {"fast160": "fast", "fast160d": "fast160", "fast160w": "fast160d"}


def make_network(arch, classes):
    """The network of a name that checkpoints keep ("line" when they name none: the first one)."""
    return ARCHITECTURES[arch](classes)
