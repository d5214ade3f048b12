object Form1: TForm1
  OnCreate = FormCreate
  object ALSignalGen1: TALSignalGen
    AudioFormat.BufferSize = 111
    Amplitude = 1000.000000000000000000
    Frequency = 440.000000000000000000
  end
  object ALAmplifier1: TALAmplifier
    InputPin.SourcePin = 'Form1.ALSignalGen1.OutputPin'
    Coefficient = 0.100000000000000000
  end
  object ALAudioToReal1: TALAudioToReal
    InputPin.SourcePin = 'Form1.ALAmplifier1.OutputPin'
    OutputPins.Count = 3
  end
  object SLScope1: TSLScope
    Width = 300
    Height = 200
    XAxis.MinorTicks.Count = 4
    InputPins.Count = 2
    Channels = <
      item
        Name = 'Left'
        InputPin.SourcePin = 'Form1.ALAudioToReal1.OutputPins.Channel0'
        Points.Visible = True
      end
      item
        Name = 'Right'
      end>
  end
end
