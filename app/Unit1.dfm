object Form1: TForm1
  Left = 100
  Top = 100
  Caption = 'Signal Generator/Monitor'
  ClientHeight = 466
  ClientWidth = 698
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  Font.Style = []
  OldCreateOrder = False
  Position = poDesigned
  OnCreate = FormCreate
  PixelsPerInch = 96
  TextHeight = 13
  object AdvSplitter1: TAdvSplitter
    Left = 510
    Top = 0
    Width = 3
    Height = 466
    Cursor = crHSplit
    Align = alRight
    MinSize = 185
    GripStyle = sgDots
    Appearance.Color = clWhite
    Appearance.ColorTo = clSilver
    Appearance.ColorHot = clWhite
    Appearance.ColorHotTo = clGray
    Appearance.Direction = gdHorizontal
  end
  object AdvPanel1: TAdvPanel
    Left = 513
    Top = 0
    Width = 185
    Height = 466
    Align = alRight
    BevelOuter = bvNone
    Color = clBtnFace
    TabOrder = 1
    Caption.Font.Charset = DEFAULT_CHARSET
    Caption.Font.Color = clWindowText
    Caption.Font.Height = -11
    Caption.Font.Name = 'Tahoma'
    Caption.Font.Style = []
    object Label3: TLabel
      Left = 24
      Top = 8
      Width = 138
      Height = 20
      Caption = 'Signal Generator'
      Font.Charset = DEFAULT_CHARSET
      Font.Color = clWindowText
      Font.Height = -16
      Font.Name = 'MS Sans Serif'
      Font.Style = [fsBold]
      ParentFont = False
    end
    object Label1: TLabel
      Left = 24
      Top = 82
      Width = 53
      Height = 13
      Caption = 'Frequency:'
    end
    object Label4: TLabel
      Left = 154
      Top = 82
      Width = 15
      Height = 13
      Caption = 'HZ'
    end
    object Label2: TLabel
      Left = 24
      Top = 109
      Width = 49
      Height = 13
      Caption = 'Amplitude:'
    end
    object Label5: TLabel
      Left = 154
      Top = 109
      Width = 15
      Height = 13
      Caption = 'mV'
    end
    object Label7: TLabel
      Left = 24
      Top = 198
      Width = 26
      Height = 13
      Caption = 'Rate:'
    end
    object Label8: TLabel
      Left = 154
      Top = 198
      Width = 18
      Height = 13
      Caption = 'S/s'
    end
    object Label6: TLabel
      Left = 38
      Top = 256
      Width = 116
      Height = 20
      Caption = 'Signal Monitor'
      Font.Charset = DEFAULT_CHARSET
      Font.Color = clWindowText
      Font.Height = -16
      Font.Name = 'MS Sans Serif'
      Font.Style = [fsBold]
      ParentFont = False
    end
    object RzToolbar1: TRzToolbar
      Left = 25
      Top = 34
      Width = 136
      Height = 33
      Align = alNone
      BorderOuter = fsGroove
      BorderSides = [sdLeft, sdTop, sdRight, sdBottom]
      BorderWidth = 2
      Images = ImageList1
      TabOrder = 0
      object RzToolButton1: TRzToolButton
        Left = 4
        Top = 4
        Width = 25
        Height = 25
        Hint = 'Signal Gen OFF'
        GroupIndex = 1
        ImageIndex = 0
        DownIndex = 1
        Flat = False
        OnClick = RzToolButton1Click
      end
      object RzToolButton2: TRzToolButton
        Left = 29
        Top = 4
        Width = 25
        Height = 25
        Hint = 'Square wave'
        GroupIndex = 1
        ImageIndex = 2
        DownIndex = 3
        Flat = False
        OnClick = RadioButton3Click
      end
      object RzToolButton3: TRzToolButton
        Left = 54
        Top = 4
        Width = 25
        Height = 25
        Hint = 'Triangle wave'
        GroupIndex = 1
        ImageIndex = 4
        DownIndex = 5
        Flat = False
        OnClick = RadioButton2Click
      end
      object RzToolButton4: TRzToolButton
        Left = 79
        Top = 4
        Width = 25
        Height = 25
        Hint = 'Sine wave'
        GroupIndex = 1
        Down = True
        ImageIndex = 6
        DownIndex = 7
        Flat = False
        OnClick = RadioButton1Click
      end
      object RzToolButton5: TRzToolButton
        Left = 104
        Top = 4
        Width = 25
        Height = 25
        Hint = 'Signal Gen OFF'
        GroupIndex = 1
        ImageIndex = 8
        DownIndex = 9
        Flat = False
        OnClick = RzToolButton5Click
      end
    end
    object SpinEdit1: TSpinEdit
      Left = 83
      Top = 79
      Width = 65
      Height = 22
      Increment = 10
      MaxValue = 20000
      MinValue = 1
      TabOrder = 1
      Value = 1000
      OnChange = SpinEdit1Change
    end
    object SpinEdit2: TSpinEdit
      Left = 83
      Top = 107
      Width = 65
      Height = 22
      Increment = 10
      MaxValue = 20000
      MinValue = 1
      TabOrder = 2
      Value = 1000
      OnChange = SpinEdit2Change
    end
    object ComboBox1: TComboBox
      Left = 83
      Top = 194
      Width = 65
      Height = 21
      Hint = 'Samples per second'
      Style = csDropDownList
      ItemIndex = 0
      ShowHint = True
      TabOrder = 7
      OnChange = ComboBox1Change
      Items.Strings = (
        '11025'
        '22050'
        '44100'
        '48000'
        '96000')
    end
    object CheckBox1: TCheckBox
      Left = 64
      Top = 144
      Width = 97
      Height = 17
      Caption = 'Auto Scale Y'
      TabOrder = 4
      OnClick = CheckBox1Click
    end
    object TriggerCheckBox1: TCheckBox
      Left = 64
      Top = 168
      Width = 97
      Height = 17
      Caption = 'Trigger'
      TabOrder = 8
      OnClick = TriggerCheckBox1Click
    end
    object VrPowerButton1: TVrPowerButton
      Left = 60
      Top = 286
      Width = 81
      Height = 25
      Caption = 'Record'
      ColorOff = $0000B0
      ColorOn = clRed
      TabOrder = 5
      OnClick = VrPowerButton1Click
    end
    object CheckBox2: TCheckBox
      Left = 64
      Top = 328
      Width = 97
      Height = 17
      Caption = 'Auto Scale Y'
      TabOrder = 6
      OnClick = CheckBox2Click
    end
    object TriggerCheckBox2: TCheckBox
      Left = 64
      Top = 352
      Width = 97
      Height = 17
      Caption = 'Trigger'
      TabOrder = 9
      OnClick = TriggerCheckBox2Click
    end
    object Button1: TButton
      Left = 48
      Top = 426
      Width = 97
      Height = 25
      Caption = 'Select Device'
      TabOrder = 3
      OnClick = Button1Click
    end
  end
  object Panel1: TPanel
    Left = 0
    Top = 0
    Width = 510
    Height = 466
    Align = alClient
    BevelOuter = bvNone
    TabOrder = 0
    object SLScope1: TSLScope
      Left = 0
      Top = 0
      Width = 510
      Height = 230
      Align = alTop
      Color = clBlack
      TabOrder = 0
      Channels = <
        item
          Name = 'Channel0'
          Color = clAqua
          InputPin.Form = 'Form1'
          InputPin.SourcePin = 'Form1.ALAmplifier1.OutputPin'
        end>
      InputPins.Count = 1
      XInputPins.Count = 1
      Title.Text = 'Output Signal'
      Title.Font.Charset = DEFAULT_CHARSET
      Title.Font.Color = clWhite
      Title.Font.Height = -21
      Title.Font.Name = 'Arial'
      Title.Font.Style = [fsBold]
      DataView.Border.Pen.Color = clGreen
      XAxis.AxisLabel.Text = 'X Axis'
      XAxis.DataView.Lines.Pen.Color = clGreen
      XAxis.DataView.ZeroLine.Pen.Color = clWhite
      XAxis.TicksMode = atmAxis
      XAxis.MajorTicks.Mode = mtmCustom
      XAxis.MajorTicks.Step = 100.0
      XAxis.MinorTicks.Count = 0
      XAxis.Min.AutoScale = False
      XAxis.Min.Value = 0.0
      XAxis.Max.AutoScale = False
      XAxis.Max.Value = 8196.0
      XAxis.Max.Mode = mamValue
      XAxis.MaxSample.Value = 8196
      XAxis.UnitScale.Exponent = 0
      XAxis.OnCustomLabel = SLScope1XAxisCustomLabel
      XAxis.ToolBar.Buttons.ZoomIn.OnClick = SLScope1XAxisToolBarButtonsZoomInClick
      XAxis.ToolBar.Buttons.ZoomOut.OnClick = SLScope1XAxisToolBarButtonsZoomOutClick
      YAxis.AxisLabel.Text = 'mV'
      YAxis.DataView.Lines.Pen.Color = clGreen
      YAxis.DataView.ZeroLine.Pen.Color = clWhite
      YAxis.Min.Value = -1000.0
      YAxis.Max.Value = 1000.0
      YAxis.AutoScaling.Enabled = False
      YAxis.MajorTicks.Step = 10.0
      YAxis.MinorTicks.Count = 0
    end
    object AdvSplitter2: TAdvSplitter
      Left = 0
      Top = 230
      Width = 510
      Height = 5
      Cursor = crVSplit
      Align = alTop
      MinSize = 30
      GripStyle = sgDots
      Appearance.Color = clWhite
      Appearance.ColorTo = clSilver
      Appearance.ColorHot = clWhite
      Appearance.ColorHotTo = clGray
      Appearance.Direction = gdVertical
    end
    object Panel2: TPanel
      Left = 0
      Top = 235
      Width = 510
      Height = 231
      Align = alClient
      BevelOuter = bvNone
      TabOrder = 1
      object SLScope2: TSLScope
        Left = 0
        Top = 0
        Width = 510
        Height = 231
        Align = alClient
        Color = clBlack
        TabOrder = 0
        Channels = <
          item
            Name = 'Channel0'
            Color = clAqua
            InputPin.Form = 'Form1'
            InputPin.SourcePin = (
              'Form1.ALAudioToReal1.OutputPins._Pin0'
              'Form1.ALAudioToReal1.OutputPins.Pin [0]')
          end>
        InputPins.Count = 1
        XInputPins.Count = 1
        Title.Text = 'Input Signal'
        Title.Font.Charset = DEFAULT_CHARSET
        Title.Font.Color = clWhite
        Title.Font.Height = -21
        Title.Font.Name = 'Arial'
        Title.Font.Style = [fsBold]
        DataView.Border.Pen.Color = clGreen
        XAxis.AxisLabel.Text = 'X Axis'
        XAxis.DataView.Lines.Pen.Color = clGreen
        XAxis.DataView.ZeroLine.Pen.Color = clWhite
        XAxis.TicksMode = atmAxis
        XAxis.MajorTicks.Mode = mtmCustom
        XAxis.MajorTicks.Step = 100.0
        XAxis.MinorTicks.Count = 0
        XAxis.Min.AutoScale = False
        XAxis.Min.Value = 0.0
        XAxis.Max.AutoScale = False
        XAxis.Max.Value = 8196.0
        XAxis.Max.Mode = mamValue
        XAxis.MaxSample.Value = 8196
        XAxis.UnitScale.Exponent = 0
        XAxis.OnCustomLabel = SLScope2XAxisCustomLabel
        XAxis.ToolBar.Buttons.ZoomIn.OnClick = SLScope2XAxisToolBarButtonsZoomInClick
        XAxis.ToolBar.Buttons.ZoomOut.OnClick = SLScope2XAxisToolBarButtonsZoomOutClick
        YAxis.AxisLabel.Text = 'mV'
        YAxis.DataView.Lines.Pen.Color = clGreen
        YAxis.DataView.ZeroLine.Pen.Color = clWhite
        YAxis.Min.Value = -1000.0
        YAxis.Max.Value = 1000.0
        YAxis.AutoScaling.Enabled = False
        YAxis.MajorTicks.Step = 10.0
        YAxis.MinorTicks.Count = 0
      end
    end
  end
  object ImageList1: TImageList
    Left = 560
    Top = 392
  end
  object OpenDialog1: TOpenDialog
    Filter = 'WAV Files|*.wav|All Files|*.*'
    Left = 592
    Top = 392
  end
  object SaveDialog1: TSaveDialog
    Left = 624
    Top = 392
  end
  object ALSignalGen1: TALSignalGen
    PumpPriority = 0
    ClockSource = csInternal
    AudioFormat.BufferSize = 2000
    OutputPin.Form = 'Form1'
    OutputPin.SinkPins = (
      'ALAmplifier1.InputPin'
      'ALAudioOut1.InputPin')
    Amplitude = 10000
    Frequency = 500.0
    Left = 560
    Top = 344
  end
  object ALAmplifier1: TALAmplifier
    InputPin.Form = 'Form1'
    InputPin.SourcePin = 'ALSignalGen1.OutputPin'
    OutputPin.Form = 'Form1'
    OutputPin.SinkPins = (
      (
        'Form1.SLScope1.InputPins._Pin0'
        ''
        'Form1.SLScope1.InputPins.Channel0'))
    CoefficientValue = 0.1
    Left = 592
    Top = 344
  end
  object ALAudioOut1: TALAudioOut
    InputPin.Form = 'Form1'
    InputPin.SourcePin = 'ALSignalGen1.OutputPin'
    MasterPumping.Enabled = True
    Left = 624
    Top = 344
  end
  object ALWavePlayer1: TALWavePlayer
    Loop = True
    PlaySegment.StopSample = 100
    Left = 592
    Top = 344
  end
  object ALDSAudioIn1: TALDSAudioIn
    Enabled = False
    OutputPin.Form = 'Form1'
    OutputPin.SinkPins = (
      'ALAudioToReal2.InputPin'
      'ALDSAudioLogger1.InputPin'
      'ALAudioToReal1.InputPin'
      (
        'Form1.SLScope2.InputPins._Pin1'
        ''
        'Form1.SLScope2.InputPins.Channel1'))
    AudioSources.LinkRelated = True
    AudioSources.Selections = (
      2
      'Mic Volume')
    Left = 624
    Top = 296
  end
  object ALDSAudioLogger1: TALDSAudioLogger
    InputPin.Form = 'Form1'
    InputPin.SourcePin = 'ALDSAudioIn1.OutputPin'
    FileName = 'Recorded.wav'
    Enabled = False
    Compression.Compressions = <
      item
        Compressor = 'GSM 6.10'
        Data = (
          '@device:cm:{33D9A761-90C8-11D0-BD43-00A0C911CE86}\49GSM 6.10'
          'GSM 6.10')
      end>
    Left = 656
    Top = 296
  end
  object ALAudioToReal1: TALAudioToReal
    InputPin.Form = 'Form1'
    InputPin.SourcePin = 'ALDSAudioIn1.OutputPin'
    OutputPins.Count = 2
    OutputPins.Form = 'Form1'
    OutputPins.Pins = (
      Sinks
      (
        (
          'Form1.SLScope2.InputPins._Pin0'
          ''
          'Form1.SLScope2.InputPins.Channel0'))
      nil)
    Left = 560
    Top = 296
  end
  object ALAudioToReal2: TALAudioToReal
    InputPin.Form = 'Form1'
    InputPin.SourcePin = 'ALDSAudioIn1.OutputPin'
    OutputPins.Count = 2
    Left = 592
    Top = 296
  end
end
