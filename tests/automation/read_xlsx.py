"""Prints a workbook's sheet names and cells as JSON, read by openpyxl (independent of the writer).

Usage: read_xlsx.py WORKBOOK
Output: {"sheets": [names], "rows": [[cell, ...], ...]} for the first sheet, rows 1 up to the
last row holding a cell; a cell is "s:<text>", "n:<float repr>" or "" when absent.
"""
import json
import sys

import openpyxl


def cell_text(cell):
    if cell.value is None:
        return ""
    if cell.data_type == "n":
        return "n:" + repr(float(cell.value))
    if cell.data_type == "s":
        return "s:" + cell.value
    return cell.data_type + ":" + str(cell.value)


def main():
    book = openpyxl.load_workbook(sys.argv[1])
    sheet = book.worksheets[0]
    rows = []
    for row in sheet.iter_rows():
        texts = [cell_text(c) for c in row]
        while texts and texts[-1] == "":
            texts.pop()
        rows.append(texts)
    while rows and not rows[-1]:
        rows.pop()
    json.dump({"sheets": book.sheetnames, "rows": rows}, sys.stdout, ensure_ascii=False)


main()
