"""The text-line recognition network: convolutions with hard-swish activations that fold the 48-pixel
line height into one row of 80 columns, a few 1-D convolutions along the line for context, and a
per-column classifier over the characters that training texts contain.

Convolutions only: on a CPU they train several times faster than a recurrent layer of the same
reach. 80 steps (4 input columns each) leave room for the CTC blanks between the up to 30 squeezed
characters of a long message line.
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


class LineRecognizer(nn.Module):
    """[N, 3, 48, W] -> logits [N, W / 4, classes]."""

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
        self.dropout = nn.Dropout(0.1)
        self.head = nn.Linear(FEATURES, classes)

    def forward(self, x):
        f = self.body(x).squeeze(2)               # N, C, T
        f = self.context(f).transpose(1, 2)       # N, T, C
        return self.head(self.dropout(f))


class FullClassRecognizer(nn.Module):
    """The trained network with its classes spread over the program's 11,947: class 0 the blank,
    1..11,945 the dictionary, 11,946 the space. Classes never trained get a score far below any
    trained one, so their probability after the softmax is zero."""

    def __init__(self, net, index_map):
        super().__init__()
        self.net = net
        self.register_buffer("index_map", index_map)

    def forward(self, x):
        logits = self.net(x)
        never = torch.full_like(logits[..., :1], -1.0e4)
        full = torch.cat([logits, never], dim=-1).index_select(-1, self.index_map)
        return torch.softmax(full, dim=-1)
