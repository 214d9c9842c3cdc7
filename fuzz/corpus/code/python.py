# A comment to translate
import os
greeting = "Hello world"  # trailing comment
message = 'It\'s a "quoted" text with \n escapes'
label: "Colon separated value"
def main():
    print(f"Formatted {greeting}")
    return "Returned text"
"""Docstring text"""
